// Type declarations for pages shown in OrvDesk: the shell's window.external object and the
// globals that the shell reads from the start page. What each call does: docs/page-api.md.
//
// Use: copy this file into the web application's sources (or reference it with
// /// <reference path="orvdesk.d.ts" />). It declares globals only.
//
// Calls are synchronous. Every argument is required (a missing one throws "Invalid number of
// parameters."); method names are found without regard to case, but these declarations use
// the canonical spelling.

/** A text parameter: numbers arrive as their text, booleans as "True"/"False"; null throws. */
type OrvText = string | number | boolean;

/**
 * Where a file name is resolved (docs/settings.md, "Files the page names"): -1 the program's
 * data folder, -2 beside the program file, another number a special folder (0 desktop,
 * 5 documents, 40 home, ...), a text the folder prefix written before the name, undefined the
 * name as given (for URLs and absolute paths).
 */
type OrvDir = number | string | undefined;

/** Any value the page passes through unchanged (a variant). null makes these calls throw. */
type OrvValue = string | number | boolean | undefined;

/** The window commands of OrvForm whose answer is a boolean. */
type OrvFormBooleanCommand = "run" | "unrun" | "isrun" | "default";

/** The window commands of OrvForm that answer nothing. */
type OrvFormCommand =
  | "move" | "refresh" | "quit" | "focus" | "max" | "normal" | "small" | "min" | "pin"
  | "unpin" | "hook" | "unhook" | "resize" | "unresize" | "CtrlC" | "clear" | "notify"
  | "mark" | "del";

/** The external object of the shell; present only on pages of the configured servers. */
interface OrvExternal {
  /** Window command (docs/page-api.md, "Window commands"). Unknown names do nothing. */
  OrvForm(func: OrvFormBooleanCommand): boolean;
  OrvForm(func: "version"): number;
  OrvForm(func: OrvFormCommand): undefined;
  OrvForm(func: OrvText): boolean | number | undefined;

  /** Window geometry as "left,top,width,height" (param ""). */
  OrvSet(func: "bounds", param: ""): string;
  /**
   * Sets the geometry ("l,t,w,h", kept usable and on a monitor): true. Fewer than four items or
   * an item that is no integer throws.
   */
  OrvSet(func: "bounds", param: string): string | true;
  /** Hot keys "toggleMods,toggleKey,insertMods,insertKey" (Win32 codes): true when registered. */
  OrvSet(func: "hotKey", param: OrvValue): boolean;
  /** Insertion settings: the stored text (param ""). */
  OrvSet(func: "target" | "mode" | "field", param: ""): string;
  /** Insertion settings: read with param "", write otherwise (true when stored). */
  OrvSet(func: "target" | "mode" | "field", param: OrvValue): string | boolean;
  OrvSet(func: OrvText, param: OrvValue): string | boolean | undefined;

  /** Lays text into the insertion target (docs/insertion.md); false when no target was found. */
  OrvInsert(text: OrvText): boolean;

  /** Reads a setting: the stored text, "" when absent. */
  OrvReg(name: OrvText, value: "" | undefined): string;
  /** Stores value as text: true, or false when it could not be stored. */
  OrvReg(name: OrvText, value: number | boolean): boolean;
  /** Reads (value "") or stores a setting. */
  OrvReg(name: OrvText, value: OrvValue): string | boolean;

  /** Writes a scrambled text file; false when it could not be written. */
  OrvWriteFile(fileName: OrvText, text: OrvText): boolean;
  /** Reads a scrambled text file; "" when missing or unreadable. */
  OrvReadFile(fileName: OrvText): string;

  /**
   * File dialog. func "open" or "save" (exact case); filter "Text|*.txt|All|*.*"; defaultExt
   * "1" allows several files for "open", is the default extension for "save". The chosen
   * path(s), "" when cancelled, undefined for another func (docs/service-calls.md).
   */
  OrvDialog(func: OrvText, filter: OrvText, defaultExt: OrvText, fileName: OrvText,
            dir: OrvDir): string | undefined;

  /** Blocking download of an http(s) URL into a file: true once the whole body is saved. */
  OrvDownload(url: OrvText, fileName: OrvText, dir: OrvDir): boolean;

  /** Whether a file (not a folder) exists. */
  OrvFileExists(fileName: OrvText, dir: OrvDir): boolean;

  /**
   * Table data ("a,b;c,d") into a spreadsheet workbook. position "N;H" (rows, header rows);
   * func: 0 save and close, 1 show, 2 print preview, 3 print. 1 on success, 0 the template
   * could not be copied, -1 no spreadsheet application, -2 failure while filling or saving,
   * -3 preview failed, -4 printing failed.
   */
  OrvExportExcel(sourceFile: OrvText, fileName: OrvText, dir: OrvDir, text: OrvValue,
                 position: OrvText, func: number | string): number;

  /**
   * Starts a program or opens a document, folder or URL (docs/service-calls.md). func "",
   * "open", "edit", "explore"; param the program's arguments. Above 32 on success, the
   * system's error code (32 or less) otherwise, -1 when the call could not be made.
   */
  OrvShellExe(func: OrvText, fileName: OrvText, param: OrvText, dir: OrvDir,
              showCmd: number | string): number;

  /**
   * Download with progress into fileName (resolved with dir). Calls the named global page
   * functions: funcBegin(expected size), funcWork(bytes so far), funcEnd(saved path, or "" on
   * failure); "" for funcBegin or funcWork: no such reports. A name that is no function of the
   * page throws before anything is fetched; a progress function that throws is reported as
   * the page's uncaught error and ends the download as failed. Returns after funcEnd has run.
   */
  OrvDownload2(url: OrvText, fileName: OrvText, dir: OrvDir, funcBegin: OrvText,
               funcWork: OrvText, funcEnd: OrvText): undefined;

  /**
   * Loads url in a hidden browser; once loaded, its body's inner HTML is saved as "web2.bak"
   * in the data folder and the global page function named by callback is called with
   * "web2.bak". Returns true at once.
   */
  OrvLoader(url: OrvText, callback: OrvText): boolean;

  /** As OrvDownload2 into the data folder, the file holding the body in Base64 (76-char lines). */
  OrvDownload3(url: OrvText, fileName: OrvText, funcBegin: OrvText, funcWork: OrvText,
               funcEnd: OrvText): undefined;

  /** Deletes a file: true when deleted, false when refused, "" when there is no such file. */
  OrvDeleteFile(fileName: OrvText): boolean | "";

  /** Writes a plain text file (the locale's character set); false when it was not written. */
  OrvWriteFile2(fileName: OrvText, text: OrvText): boolean;
  /** Reads a plain text file; "" when missing or unreadable. */
  OrvReadFile2(fileName: OrvText): string;
}

/** A failed call throws an Error carrying the automation status as its number. */
interface OrvError extends Error {
  /** The status, e.g. -2147352562 (0x8002000E) for a wrong number of arguments. */
  number: number;
}

/**
 * window.external (and the global external) of a trusted page. The DOM's own declarations of
 * External (AddSearchProvider, IsSearchProviderInstalled) cannot be taken away by merging; they
 * do not exist here (typeof is "undefined"). Hold the object as an OrvExternal to be offered
 * the shell's methods only: `const orvdesk: OrvExternal = window.external;`.
 */
interface External extends OrvExternal {}

/**
 * What the start page provides to the shell, as globals of its own script:
 *
 *   var orv = "720;520;220;120;-260;10;clWhite;0;0;360;600";
 *   function OrvClose() { ... }
 *   function OrvInsert() { ... }
 *
 * A page written in TypeScript can check itself with `const page: OrvPage = window as any`.
 */
interface OrvPage {
  /**
   * The page configuration, read as String(orv) after each load until the shell is configured:
   * "normalW;normalH;minW;minH;minRight;minTop;colour;frame;corner[;smallW;smallH]".
   */
  orv: string;
  /** Called without arguments when the main window closes (optional). */
  OrvClose?(): void;
  /** Called without arguments on the insert hot key, Alt+1 by default (optional). */
  OrvInsert?(): void;
}
