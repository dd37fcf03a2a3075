#!/usr/bin/env bash
# Runs one libFuzzer target for a while and keeps what it found.
# Usage: scripts/fuzz.sh [--merge] TARGET [SECONDS]
#        scripts/fuzz.sh --list | --help
#   TARGET   a name registered with talmex_fuzz_target (--list prints them)
#   SECONDS  run time (-max_total_time), default 60
#   --merge  merge the new inputs into the committed corpus folder (see below)
# Builds every library with clang and -fsanitize=fuzzer-no-link,address,undefined
# in build-fuzz (or $FUZZ_BUILD_DIR) and fuzzes a scratch copy of the
# target's committed corpus. The committed corpus is left as it is: the
# inputs that add coverage, and any crash, leak or timeout input, go to
# $FUZZ_BUILD_DIR/new-inputs/TARGET (or $FUZZ_OUTPUT_DIR), replaced at each
# run. With --merge they go into the committed corpus folder instead (the
# inputs named by their hash there replaced by the minimal set, hand-named
# seeds kept), so the corpus replay test fails until a found fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every target name, from the talmex_fuzz_target calls of the build files.
list_targets() {
  git ls-files -- '*CMakeLists.txt' | xargs grep -ho 'talmex_fuzz_target(NAME [A-Za-z0-9_]*' \
    | sed 's/.* //' | sort
}

usage() {
  sed -n '3,15p' "$0" | sed 's/^# \{0,1\}//'
  echo
  echo "Targets:"
  list_targets | sed 's/^/  /'
}

MERGE=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --list) list_targets; exit 0 ;;
    --merge) MERGE=1; shift ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  usage >&2
  exit 2
fi
TARGET=$1
RUN_SECONDS=${2:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
OUTPUT_DIR=${FUZZ_OUTPUT_DIR:-$BUILD_DIR/new-inputs/$TARGET}
JOBS=${JOBS:-4}

if ! list_targets | grep -qx "$TARGET"; then
  echo "unknown fuzz target $TARGET; the targets are:" >&2
  list_targets | sed 's/^/  /' >&2
  exit 2
fi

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

mkdir -p "$WORK/merge-artifacts"
merge_status=0
if [ "$MERGE" -eq 1 ]; then
  # Minimise: hand-named seeds stay, then only inputs that add coverage
  # edges; the inputs libFuzzer named by their hash are replaced by the
  # minimal set.
  mkdir -p "$WORK/min"
  find "$CORPUS" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$WORK/min/" \;
  "$FUZZER" -merge=1 -use_counters=0 -use_value_profile=0 -artifact_prefix="$WORK/merge-artifacts/" \
    "$WORK/min" "$CORPUS" "$WORK/corpus" >"$WORK/merge.log" 2>&1 || merge_status=$?
  if [ "$merge_status" -eq 0 ] && grep -qE 'MERGE-OUTER: [0-9]+ new files' "$WORK/merge.log"; then
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$WORK/merge.log"
    find "$CORPUS" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    cp -n "$WORK/min"/* "$CORPUS/"
  fi
  KEEP_DIR=$CORPUS
  echo "corpus $CORPUS: $(find "$CORPUS" -type f | wc -l) files"
else
  # Only the inputs that add coverage to the committed corpus, outside it:
  # merged into a copy of the committed corpus, which counts first.
  mkdir -p "$WORK/merged"
  cp -r "$CORPUS"/. "$WORK/merged/"
  "$FUZZER" -merge=1 -use_counters=0 -use_value_profile=0 -artifact_prefix="$WORK/merge-artifacts/" \
    "$WORK/merged" "$WORK/corpus" >"$WORK/merge.log" 2>&1 || merge_status=$?
  rm -rf "$OUTPUT_DIR"
  mkdir -p "$OUTPUT_DIR"
  for f in "$WORK"/merged/*; do
    [ -e "$CORPUS/$(basename "$f")" ] || cp "$f" "$OUTPUT_DIR/"
  done
  KEEP_DIR=$OUTPUT_DIR
  echo "new inputs in $OUTPUT_DIR: $(find "$OUTPUT_DIR" -type f | wc -l) files (the committed corpus $CORPUS is unchanged; --merge adds them there)"
fi

found=0
for f in "$WORK"/artifacts/*; do
  [ -e "$f" ] || continue
  cp "$f" "$KEEP_DIR/"
  echo "kept $(basename "$f") in $KEEP_DIR"
  found=1
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzzer $TARGET failed (status $status); see the input(s) above" >&2
  tail -n 60 "$WORK/log" >&2
  exit 1
fi
echo "fuzzer $TARGET: no failure in ${RUN_SECONDS}s"
