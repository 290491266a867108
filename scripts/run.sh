#!/usr/bin/env bash
# Sets up and runs OrvDesk: installs the packages, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja >/dev/null
cmake --build build/main --target orvdesk
if [ $# -gt 0 ]; then
  exec build/main/orvdesk "$@"
fi
# Until the window exists, show a few page calls against the real settings store and files.
for call in "OrvReg greeting hello" "OrvReg greeting #" "OrvWriteFile2 demo.txt 你好" \
            "OrvReadFile2 demo.txt" "OrvForm quit" "OrvReg"; do
  # shellcheck disable=SC2086
  printf '%-32s -> ' "$call"; build/main/orvdesk --call $call || true
done
