#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (default 20 s), starting
# from its seed corpus in fuzz/corpus/<target>. Fails on the first crash, leak or failed check;
# libFuzzer leaves the input that did it in the working folder (crash-*, leak-*, timeout-*).
#
#   fuzz/run.sh [seconds per target] [target...]     e.g. fuzz/run.sh 300 wire
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_WERROR (ON: warnings are errors, as
# in CI), FUZZ_WORK_DIR (where new inputs and crash
# files go; default a fresh folder under the temporary folder), FUZZ_FLAGS (more libFuzzer
# flags, e.g. -runs=1000000 to stop after that many executions).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(wire dispatch text_parsers)

root="$PWD"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; install clang and libclang-rt-14-dev (scripts/install-deps.sh)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVDESK_FUZZ=ON -DORVDESK_UNIT_ONLY=ON -DORVDESK_BENCH=OFF \
  -DORVDESK_WERROR="${FUZZ_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

work="${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/orv-fuzz-XXXXXX")}"
mkdir -p "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds} s"
  # New inputs go to a scratch corpus; the seeds in the repository are only read.
  mkdir -p "$work/$t"
  (cd "$work" && "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 ${FUZZ_FLAGS:-} "$work/$t" "$root/fuzz/corpus/$t" 2>"$work/$t.log") || {
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz: fuzz_$t failed; the input is in $work" >&2
    exit 1
  }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|DONE" "$work/$t.log" | tr '\n' ' '
  echo
done
echo "fuzz: no crashes"
[ -n "${FUZZ_WORK_DIR:-}" ] || rm -rf "$work"
