#!/bin/sh
# Checks a typical page (page.ts) against docs/orvdesk.d.ts with `tsc --strict`. The compiler
# is installed from npm into a folder of the build tree the first time; without npm or the
# registry the check is skipped (exit 77), saying why.
# Usage: check_types.sh SOURCE_DIR TOOL_DIR
set -u
src=$1
tools=$2
tsc="$tools/node_modules/.bin/tsc"
if [ ! -x "$tsc" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "SKIPPED: npm is not installed, so TypeScript cannot be installed for the check"
    exit 77
  fi
  mkdir -p "$tools"
  if ! npm install --prefix "$tools" --no-audit --no-fund --silent typescript@5 >"$tools/npm.log" 2>&1; then
    echo "SKIPPED: TypeScript could not be installed from npm (see $tools/npm.log)"
    exit 77
  fi
fi
exec "$tsc" --noEmit --strict --target es2017 --lib es2017,dom \
  "$src/docs/orvdesk.d.ts" "$src/tests/typescript/page.ts"
