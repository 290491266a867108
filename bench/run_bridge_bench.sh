#!/usr/bin/env bash
# Runs orv_bridge_bench on a private X server (Xvfb) with a throw-away home, then stops the
# server it started. Arguments go to the benchmark (the number of round trips, 20000 by default).
#   ORV_BRIDGE_BENCH=build-bench/bench/orv_bridge_bench bench/run_bridge_bench.sh [N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${ORV_BRIDGE_BENCH:-$here/../build/main/bench/orv_bridge_bench}
[ -x "$bin" ] || { echo "no benchmark at $bin (set ORV_BRIDGE_BENCH)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-bridge-bench-XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes its display number to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }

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
