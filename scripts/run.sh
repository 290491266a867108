#!/usr/bin/env bash
# Sets up and runs OrvDesk on the bundled demo web app: installs what building and running need
# (install-deps.sh --run, not the test tools), builds the program, serves demo/ on the three
# default server ports of 127.0.0.1 and starts the shell.
# Arguments are passed to the program (e.g. --servers URL1,URL2,URL3 for other servers).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
cmake -S . -B build/main -G Ninja >/dev/null
cmake --build build/main --target orvdesk OrvWebExtension

python3 tests/server/orv_test_server.py --root demo --ports 18080,18081,18082 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting the shell on a virtual one (Xvfb)" >&2
  exec_prefix=(xvfb-run -a)
else
  exec_prefix=()
fi
# The demo's servers; a --servers among the arguments comes later and wins.
"${exec_prefix[@]}" build/main/orvdesk \
  --servers http://127.0.0.1:18080,http://127.0.0.1:18081,http://127.0.0.1:18082 "$@"
