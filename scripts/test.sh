#!/usr/bin/env bash
# Sets up and runs every test: installs the packages, builds the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them, then builds the program and
# runs clang-tidy on the C++ files the branch changed (scripts/tidy-changed.sh) and all unit
# and integration tests against it. The last lines are CTest's summary.
# ORVDESK_TEST_DEBIAN13=1 (as root) also builds and runs the unit tests on Debian 13 in a chroot
# (scripts/debian13-chroot.sh; docs/distributions.md).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== unit tests under ASan + UBSan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVDESK_SANITIZE=ON \
  -DORVDESK_UNIT_ONLY=ON -DORVDESK_WERROR=ON >/dev/null
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j2

echo "== fuzz targets, 15 s each"
if command -v clang++ >/dev/null; then
  FUZZ_BUILD_DIR=build/fuzz FUZZ_WERROR=ON fuzz/run.sh 15
else
  echo "fuzz: skipped, clang++ is not installed"
fi

echo "== optimised build (what a packager builds: -O3, no debug information)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORVDESK_BENCH=OFF >/dev/null
cmake --build build/release

if [ "${ORVDESK_TEST_DEBIAN13:-0}" = 1 ]; then
  # Off by default: a first run (debootstrap, packages, build) takes longer than CI allows.
  echo "== Debian 13: build and unit tests in a chroot (scripts/debian13-chroot.sh)"
  bash scripts/debian13-chroot.sh --integration none
fi

echo "== all tests"
cmake -S . -B build/main -G Ninja -DORVDESK_WERROR=ON >/dev/null
cmake --build build/main
echo "== clang-tidy on the changed C++ files (build/main's compile commands)"
bash scripts/tidy-changed.sh build/main
ctest --test-dir build/main --output-on-failure
