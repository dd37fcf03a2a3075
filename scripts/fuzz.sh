#!/usr/bin/env bash
# Runs one libFuzzer target for a while and keeps what it found.
# Usage: scripts/fuzz.sh TARGET SECONDS
#   TARGET  a name registered with talmex_fuzz_target (e.g. arg_list)
#   SECONDS run time (-max_total_time), default 60
# Builds every library with clang and -fsanitize=fuzzer-no-link,address,undefined
# in build-fuzz (or $FUZZ_BUILD_DIR), fuzzes a scratch copy of the target's
# committed corpus, then merges only the inputs that add coverage back into the
# committed corpus folder. Crash, leak and timeout inputs are copied there too,
# so the corpus replay test fails until the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 TARGET [SECONDS]" >&2
  exit 2
fi
TARGET=$1
RUN_SECONDS=${2:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-4}

CORPUS=$(find . -path ./build\* -prune -o -type d -path "*/fuzz/corpus/$TARGET" -print | head -n 1)
if [ -z "$CORPUS" ]; then
  echo "no corpus folder */fuzz/corpus/$TARGET" >&2
  exit 2
fi

FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMEX_FUZZ=ON -DTALMEX_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD_DIR" --target "${TARGET}_fuzzer" -j "$JOBS"
FUZZER=$(find "$BUILD_DIR" -type f -name "${TARGET}_fuzzer" -perm -u+x | head -n 1)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/artifacts"
cp -r "$CORPUS"/. "$WORK/corpus/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
"$FUZZER" -max_total_time="$RUN_SECONDS" -print_final_stats=1 \
  -artifact_prefix="$WORK/artifacts/" "$WORK/corpus" >"$WORK/log" 2>&1
status=$?
set -e
grep -E '^(#[0-9]+ +DONE|stat::|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$WORK/log" || true

# Minimise: hand-named seeds stay, then only inputs that add coverage edges;
# the inputs libFuzzer named by their hash are replaced by the minimal set.
mkdir -p "$WORK/min"
find "$CORPUS" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$WORK/min/" \;
mkdir -p "$WORK/merge-artifacts"
merge_status=0
"$FUZZER" -merge=1 -use_counters=0 -use_value_profile=0 -artifact_prefix="$WORK/merge-artifacts/" \
  "$WORK/min" "$CORPUS" "$WORK/corpus" >"$WORK/merge.log" 2>&1 || merge_status=$?
if [ "$merge_status" -eq 0 ] && grep -qE 'MERGE-OUTER: [0-9]+ new files' "$WORK/merge.log"; then
  grep -E 'MERGE-OUTER: [0-9]+ new files' "$WORK/merge.log"
  find "$CORPUS" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
  cp -n "$WORK/min"/* "$CORPUS/"
fi
echo "corpus $CORPUS: $(find "$CORPUS" -type f | wc -l) files"

found=0
for f in "$WORK"/artifacts/*; do
  [ -e "$f" ] || continue
  cp "$f" "$CORPUS/"
  echo "kept $(basename "$f") in $CORPUS"
  found=1
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzzer $TARGET failed (status $status); see the input(s) above" >&2
  tail -n 60 "$WORK/log" >&2
  exit 1
fi
echo "fuzzer $TARGET: no failure in ${RUN_SECONDS}s"
