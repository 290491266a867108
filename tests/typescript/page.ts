// A typical page of the web application, checked against docs/orvdesk.d.ts with
// `tsc --strict`. Lines marked @ts-expect-error must not compile: the declarations refuse what
// throws or what the result cannot be.

var orv = "720;520;220;120;-260;10;clWhite;0;0;360;600";

function OrvClose(): void {
  external.OrvReg("lastClose", String(Date.now()));
}

function onEnd(path: string): void {
  if (path === "") console.log("download failed");
}

function OrvInsert(): void {
  const field: string = external.OrvSet("field", "");
  external.OrvInsert(field || "a,b,c");
}

const page: OrvPage = window as unknown as OrvPage;
page.orv = orv;

function run(): void {
  // Reading a setting gives text; storing gives a boolean.
  const greeting: string = external.OrvReg("greeting", "");
  const stored: boolean = external.OrvReg("count", 3);
  const either: string | boolean = external.OrvReg("greeting", greeting);
  const unsetRead: string = window.external.OrvReg("never", undefined);

  // Window commands and geometry.
  const version: number = external.OrvForm("version");
  const autostart: boolean = external.OrvForm("isrun");
  external.OrvForm("pin");
  const bounds: string = external.OrvSet("bounds", "");
  const [left, top, width, height] = bounds.split(",").map(Number);
  external.OrvSet("bounds", [left, top, width + 10, height].join(","));
  const hotKeys: boolean = external.OrvSet("hotKey", "1,81,1,49");
  const target: string = external.OrvSet("target", "");

  // Files, dialogs, downloads.
  const saved: boolean = external.OrvWriteFile2("notes.txt", "text");
  const text: string = external.OrvReadFile2("notes.txt");
  const exists: boolean = external.OrvFileExists("notes.txt", -1);
  const removed: boolean | "" = external.OrvDeleteFile("notes.txt");
  const chosen: string | undefined = external.OrvDialog("open", "Text|*.txt", "1", "", 5);
  const fetched: boolean = external.OrvDownload("http://127.0.0.1/x", "x.bin", undefined);
  external.OrvDownload2("http://127.0.0.1/a", "a.bin", -1, "", "", "onEnd");
  external.OrvDownload3("http://127.0.0.1/a", "a.txt", "", "", "onEnd");
  external.OrvLoader("http://127.0.0.1/b", "onEnd");
  const code: number = external.OrvExportExcel("", "book.xlsx", 5, "a,b;c,d", "2;1", 0);
  const started: number = external.OrvShellExe("open", "notes.txt", "", -1, 1);

  // Only the shell's methods, when held as what the shell gives.
  const orvdesk: OrvExternal = window.external;
  orvdesk.OrvForm("focus");

  try {
    external.OrvSet("bounds", "1,2,3");
  } catch (e) {
    const error = e as OrvError;
    console.log(error.number, error.message);
  }

  // @ts-expect-error reading a setting never gives a boolean
  const wrongRead: boolean = external.OrvReg("greeting", "");
  // @ts-expect-error null throws "Type mismatch."
  external.OrvReg("greeting", null);
  // @ts-expect-error null throws
  external.OrvSet("hotKey", null);
  // @ts-expect-error null throws
  external.OrvInsert(null);
  // @ts-expect-error every argument is required
  external.OrvDownload("http://127.0.0.1/x", "x.bin");
  // @ts-expect-error the shell offers no such method
  orvdesk.AddSearchProvider();
}

run();
