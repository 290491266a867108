#!/usr/bin/env bash
# Leak figures of the UI process (orvdesk) over a long session: a page makes 100,000 bridge
# calls (OrvReg reads) and 1,000 small downloads (OrvDownload of /_t/bytes), then closes the
# program with OrvForm('quit'). Builds nothing.
#
#   ORVDESK_BIN=build-x/orvdesk bench/leak_check.sh growth     # RSS/PSS table (a minute or two)
#   ORVDESK_BIN=build-x/orvdesk bench/leak_check.sh valgrind   # memcheck of the UI process
#
# growth: the UI process's VmRSS and Pss after 10k, 50k and 100k calls and after 200, 600 and
# 1000 downloads (the page waits at each mark until the figures are taken).
# valgrind: the same session under valgrind --leak-check=full, the UI process only (the web
# process is a separate program, started by WebKit, that valgrind does not follow). Nothing is
# suppressed; the loss records are sorted by where the block was allocated: going down the
# stack past the allocators (malloc, operator new, g_malloc, g_strdup, g_object_new, ...), a
# frame of our code (orv::, main) before any frame of a shared library makes the record ours;
# anything else is GTK's, WebKit's, fontconfig's or GLib's own (their one-time set-up, reached
# from our constructors and main but allocated inside the libraries). Records of ours are
# printed whole.
# LEAK_CALLS and LEAK_DOWNLOADS scale the session down (e.g. for a quick look under valgrind);
# LEAK_LOG keeps valgrind's log at that path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-growth}
bin=${ORVDESK_BIN:-$here/../build/main/orvdesk}
[ -x "$bin" ] || { echo "no program at $bin (set ORVDESK_BIN)" >&2; exit 1; }
case "$mode" in growth | valgrind) ;; *) echo "usage: $0 [growth|valgrind]" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-leak-XXXXXX")
trap 'rm -rf "$work"' EXIT

run=$bin
if [ "$mode" = valgrind ]; then
  # The harness starts "$ORVDESK_BIN --servers ..."; this wrapper puts valgrind in front.
  # GLib's slice allocator is switched off so every block is a malloc valgrind can see.
  cat >"$work/orvdesk-valgrind" <<EOF
#!/bin/sh
export G_SLICE=always-malloc G_DEBUG=gc-friendly
exec valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \\
  --num-callers=40 --log-file="${LEAK_LOG:-$work/valgrind.log}" "$bin" "\$@"
EOF
  chmod +x "$work/orvdesk-valgrind"
  run=$work/orvdesk-valgrind
fi

ORVDESK_BIN=$run LEAK_WORK=$work LEAK_MODE=$mode \
  python3 - "$here/../tests/integration" <<'PYTHON'
import os
import re
import sys
import time

sys.path.insert(0, sys.argv[1])
import harness  # noqa: E402

mode = os.environ["LEAK_MODE"]
calls = int(os.environ.get("LEAK_CALLS", "100000"))
downloads = int(os.environ.get("LEAK_DOWNLOADS", "1000"))
marks = [("calls", calls // 10), ("calls", calls // 2), ("calls", calls),
         ("downloads", downloads // 5), ("downloads", downloads * 3 // 5),
         ("downloads", downloads)]

PAGE = """
var orv = '800;500;200;100;-260;10;clWhite;0;0';
var marks = %s, step = 0, calls = 0, downloads = 0;
function when(test, fn) {
  if (test()) { fn(); return; }
  setTimeout(function () { when(test, fn); }, 20);
}
function next() {
  if (step === marks.length) { report({done: true}); external.OrvForm('quit'); return; }
  var kind = marks[step][0], upTo = marks[step][1];
  step++;
  if (kind === 'calls') {
    for (; calls < upTo; calls++) external.OrvReg('leak' + (calls %% 10), '');
  } else {
    for (; downloads < upTo; downloads++) {
      if (external.OrvDownload(location.origin + '/_t/bytes?n=2000&seed=' + (downloads %% 251),
                               'leak.bin', -1) !== true) {
        report({failed: downloads});
      }
    }
  }
  report({step: step, calls: calls, downloads: downloads});
  var token = 'go' + step;
  when(function () { return external.OrvFileExists(token, -1); }, next);
}
when(function () { return external.OrvSet('bounds', '') === '240,262,800,500'; }, function () {
  for (var i = 0; i < 10; i++) external.OrvReg('leak' + i, 'value ' + i);
  report({ready: true});
  when(function () { return external.OrvFileExists('go0', -1); }, next);
});
""" % repr([list(m) for m in marks])




def go(shell, step):
    open(os.path.join(shell.data_dir, "go%d" % step), "w").close()


display = harness.Display()
shell = harness.Shell(display, harness.page(PAGE))
slow = mode == "valgrind"
rows = []
started = time.monotonic()
try:
    shell.start()
    shell.wait_reports(where=lambda r: "ready" in r, timeout=600 if slow else 60)
    time.sleep(1)
    rows.append(("start", 0, 0) + harness.memory_kb(shell.proc.pid))
    go(shell, 0)
    for step in range(1, len(marks) + 1):
        r = shell.wait_reports(where=lambda r, s=step: r.get("step") == s,
                               timeout=7200 if slow else 600)[0]
        time.sleep(0.5)
        rows.append(("after", r["calls"], r["downloads"]) + harness.memory_kb(shell.proc.pid))
        print("  %d calls, %d downloads (%.0f s)" % (r["calls"], r["downloads"],
                                                    time.monotonic() - started),
              file=sys.stderr)
        go(shell, step)
    code = shell.proc.wait(600 if slow else 60)
    failed = [r for r in shell.reports() if "failed" in r]
finally:
    shell.close()
    display.close()

print("\n%s, %d s, exit code %d, %d failed downloads" % (
    "under valgrind (figures are valgrind's own process)" if slow else "native",
    time.monotonic() - started, code, len(failed)))
print("| Point | Calls | Downloads | VmRSS (MiB) | Pss (MiB) |")
print("| --- | ---: | ---: | ---: | ---: |")
for name, c, d, rss, pss in rows:
    print("| %s | %d | %d | %.1f | %.1f |" % (name, c, d, rss / 1024, pss / 1024))

if slow:
    log = open(os.environ.get("LEAK_LOG") or
               os.path.join(os.environ["LEAK_WORK"], "valgrind.log")).read()
    # GObject's constructors count as allocators: an object our code makes and never
    # releases is ours, while what a library allocates inside them has its own frames first.
    allocator = re.compile(r"vgpreload_|libstdc\+\+|libgobject-2\.0|: (malloc|calloc|realloc|"
                           r"operator new|g_malloc|g_malloc0|g_realloc|g_try_malloc|g_strdup|"
                           r"g_strndup|g_memdup2?|g_slice_alloc0?) ")
    library = re.compile(r"\(in /(usr/)?lib")

    ours = re.compile(r"orv::|: main \(")

    def is_ours(record):
        # From the allocation down: the first frame in a library or in our code decides;
        # allocators and frames without a home of their own (glibc's strdup.c, inlined
        # standard library templates) are passed over.
        frames = [line for line in record.splitlines() if re.match(r"==\d+== +(at|by) ", line)]
        for frame in frames:
            if allocator.search(frame):
                continue
            if library.search(frame):
                return False
            if ours.search(frame):
                return True
        return False

    totals = {}
    records = re.split(r"\n==\d+== \n", log)
    for record in records:
        m = re.search(r"([\d,]+) (?:\(([\d,]+) direct, ([\d,]+) indirect\) )?bytes in "
                      r"([\d,]+) blocks are (definitely|indirectly) lost", record)
        if not m:
            continue
        size = int((m.group(2) or m.group(1)).replace(",", ""))   # direct bytes only
        blocks = int(m.group(4).replace(",", ""))
        key = (m.group(5), "ours" if is_ours(record) else "libraries")
        b, n = totals.get(key, (0, 0))
        totals[key] = (b + size, n + blocks)
        if key[1] == "ours":
            print("\n" + record.strip())
    summary = re.search(r"LEAK SUMMARY:.*?suppressed:[^\n]*", log, re.S)
    print("\n" + (summary.group(0) if summary else "no leak summary in the log"))
    print("\n| Kind | Our code (bytes / blocks) | Libraries (bytes / blocks) |")
    print("| --- | ---: | ---: |")
    for kind in ("definitely", "indirectly"):
        o = totals.get((kind, "ours"), (0, 0))
        l = totals.get((kind, "libraries"), (0, 0))
        print("| %s lost | %d / %d | %d / %d |" % (kind, o[0], o[1], l[0], l[1]))
PYTHON
