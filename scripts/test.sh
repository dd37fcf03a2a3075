#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite, after installing everything it needs
# (scripts/install-deps.sh: build, run and test packages, the browser test's
# npm packages). Usage: scripts/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/test-build-settings.sh

BUILD_DIR=${1:-build-test}
JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B "$BUILD_DIR" "${TEST_BUILD_CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"
# Many suites spend part of their time waiting for the peers and servers they
# start: one job more than processors keeps the processors busy.
TEST_JOBS=${TEST_JOBS:-$((JOBS + 1))}
ctest --test-dir "$BUILD_DIR" -j "$TEST_JOBS" --output-on-failure --no-tests=error
