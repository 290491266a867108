#!/usr/bin/env bash
# Runs orv_bridge_bench on a private X server (Xvfb) with a throw-away home, then stops the
# server it started. Arguments go to the benchmark (the number of round trips, 20000 by default).
#   ORV_BRIDGE_BENCH=build-bench/bench/orv_bridge_bench bench/run_bridge_bench.sh [N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${ORV_BRIDGE_BENCH:-$here/../build/main/bench/orv_bridge_bench}
[ -x "$bin" ] || { echo "no benchmark at $bin (set ORV_BRIDGE_BENCH)" >&2; exit 1; }

. "$here/xvfb.sh"
start_xvfb

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
env DISPLAY=":$display" \
  HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" \
  XDG_RUNTIME_DIR="$work/runtime" \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  NO_AT_BRIDGE=1 \
  no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost \
  "$bin" "$@"
