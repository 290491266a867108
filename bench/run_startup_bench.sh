#!/usr/bin/env bash
# Start-up benchmark: orvdesk to its configured window against a bare WebKitGTK window loading
# the same demo page, in alternating rounds on a private X server (Xvfb + openbox), each start
# with a fresh home. Arguments go to bench/startup_bench.py (--rounds N, --warm, --settle S).
#   ORV_BUILD=build-bench bench/run_startup_bench.sh --rounds 10
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ORV_BUILD:-$here/../build/main}
exec python3 "$here/startup_bench.py" --orvdesk "$build/orvdesk" --bare "$build/bench/bare_webkit" "$@"
