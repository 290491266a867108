#!/usr/bin/env bash
# Runs clang-tidy (with .clang-tidy) on the C++ files that differ from a base, using the
# compile commands of a build folder (default build/main, configured beforehand). Only the
# checks .clang-tidy lists under WarningsAsErrors fail the run; other warnings are printed.
#
# The base, first that applies:
#   1. $ORVDESK_TIDY_BASE (any commit, e.g. ORVDESK_TIDY_BASE=HEAD~5);
#   2. the merge base of HEAD with origin/main, else with a local main, when HEAD is not that
#      merge base itself (a developer's branch, in a clone or in a worktree without a remote);
#   3. HEAD~1 (HEAD is main's tip, as in a fresh clone in CI: the last commit);
#   4. none (a clone of depth 1 holds one commit): nothing to compare with, so nothing is
#      checked; a whole-tree run (ORVDESK_TIDY_BASE set to the first commit) takes half an
#      hour on two cores and is no part of the test command.
# The difference is taken against the work tree, so uncommitted edits and untracked files count.
# A changed .cpp file is checked itself; a changed header through the .cpp file of the same
# name beside it (its diagnostics come through HeaderFilterRegex). Files without a compile
# command (not built in this configuration) are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/main}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing (configure $build first)" >&2
  exit 1
fi
if ! command -v clang-tidy >/dev/null; then
  echo "tidy: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

has() { git rev-parse --verify -q "$1^{commit}" >/dev/null; }
head=$(git rev-parse HEAD)

base=""
if [ -n "${ORVDESK_TIDY_BASE:-}" ]; then
  base=$(git rev-parse --verify "$ORVDESK_TIDY_BASE^{commit}")
else
  for main in origin/main main; do
    has "$main" || continue
    # None in a shallow clone that does not reach the common commit.
    fork=$(git merge-base "$main" HEAD 2>/dev/null || true)
    if [ -n "$fork" ] && [ "$fork" != "$head" ]; then
      base=$fork
      break
    fi
  done
  if [ -z "$base" ] && has HEAD~1; then base=$(git rev-parse HEAD~1); fi
fi

if [ -n "$base" ]; then
  echo "tidy: files changed since $(git rev-parse --short "$base")"
  changed=$(git diff --name-only --diff-filter=d "$base" --)
else
  echo "tidy: a single commit here, nothing to compare it with: no file checked"
  exit 0
fi
changed+=$'\n'$(git ls-files --others --exclude-standard)

# The files clang-tidy can check: those with a compile command.
mapfile -t files < <(
  printf '%s\n' "$changed" | grep -E '\.(cpp|h)$' | sed -E 's/\.h$/.cpp/' | sort -u |
    while read -r f; do
      [ -f "$f" ] && grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"
    done || true
)

if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no changed C++ file to check"
  exit 0
fi
echo "tidy: ${#files[@]} file(s): ${files[*]}"
# clang-tidy ends with a non-zero status for an error: a check under WarningsAsErrors or a file
# that does not compile. The compile commands are GCC's: clang does not know all its warning
# options (-Wno-error=restrict), which -Werror would make errors.
printf '%s\n' "${files[@]}" |
  xargs -P 2 -n 1 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option
