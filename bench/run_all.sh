#!/usr/bin/env bash
# Runs every benchmark once, one after the other, on this machine, and keeps their output in
# one log: the in-process figures (dispatch, settings, downloads against plain curl), the page
# bridge against the socket floor and WebKit's script messages, start-up against a bare WebKit
# window, the spreadsheet export, and the memory growth over many calls and downloads.
#   bench/run_all.sh [log file]          (default: bench-<date>.log in the current folder)
# ORV_BUILD names the build folder (default build/main); it must hold a full build with the
# benchmarks (ninja -C build/main).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ORV_BUILD:-$here/../build/main}
log=${1:-bench-$(date +%Y%m%d-%H%M%S).log}
for bin in bench/orv_bench bench/orv_bridge_bench bench/bare_webkit bench/orv_export_bench orvdesk; do
  [ -x "$build/$bin" ] || { echo "missing $build/$bin: build first (ninja -C $build)" >&2; exit 1; }
done

. "$here/xvfb.sh"

section() { printf '\n===== %s (%s)\n' "$1" "$(date +%T)" | tee -a "$log"; }
{
  echo "OrvDesk benchmarks, $(date -u +'%Y-%m-%d %H:%M UTC'), $(nproc) cores,"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$log"

section "in-process: dispatch, SplitText, settings, downloads against plain curl"
"$build/bench/orv_bench" 2>&1 | tee -a "$log"

section "page bridge: sync call against the socket floor and WebKit script messages"
ORV_BRIDGE_BENCH="$build/bench/orv_bridge_bench" "$here/run_bridge_bench.sh" 20000 2>&1 |
  tee -a "$log"

section "start-up against a bare WebKitGTK load, and PSS"
ORV_BUILD="$build" "$here/run_startup_bench.sh" --rounds 6 2>&1 | tee -a "$log"

start_xvfb   # the office needs a display
# The office's plain X11 interface and the GTK 3 one desktops install.
for interface in gen gtk3; do
  section "spreadsheet export ($interface): office start (cold, warm) and 10,000 x 10 cells into .xlsx"
  SAL_USE_VCLPLUGIN=$interface DISPLAY=":$display" HOME="$work" XDG_CACHE_HOME="$work/cache" \
    "$build/bench/orv_export_bench" 2>&1 | tee -a "$log"
done

section "memory over 100,000 calls and 1,000 downloads"
ORVDESK_BIN="$build/orvdesk" "$here/leak_check.sh" growth 2>&1 | tee -a "$log"

echo "log: $log"
