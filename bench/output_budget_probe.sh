#!/usr/bin/env bash
# The peak memory one user's slow connections make the server hold, under its
# default output bounds (64 MiB per user, 128 MiB per address): binary
# connections that pipeline 1,024,000-byte chunk requests of one file and
# read nothing (4 KiB receive window), spread over loopback addresses, and
# event streams that take nothing of 1 MB posts. Prints one line per shape.
#
# Usage: bench/output_budget_probe.sh [BUILD_DIR] [SERVER_BINARY]
#   BUILD_DIR      a Release build with tests (default: build-rel)
#   SERVER_BINARY  the server to measure (default: the build's own), e.g. a
#                  reference build's, to compare
# Shapes: CHUNK_SHAPES ("20x32x8 8x32x1 40x8x8": connections x requests x
# addresses) and STREAM_SHAPES ("24x12x8": streams x posts x addresses).
# The server runs on processors 0-1 (SERVER_CPUS), the clients on 2-3
# (CLIENT_CPUS); SERVER_ENV ("NAME=VALUE ...") is added to the server's
# environment, e.g. MALLOC_MMAP_THRESHOLD_=131072 for an allocator that
# gives freed blocks back at once.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-rel}
TESTS="$BUILD_DIR/talmex_server/talmex_server_app/talmex_server_app_tests"
SERVER=${2:-$BUILD_DIR/talmex_server/talmex_server_app/talmex_server}
CHUNK_SHAPES=${CHUNK_SHAPES:-20x32x8 8x32x1 40x8x8}
STREAM_SHAPES=${STREAM_SHAPES:-24x12x8}
SERVER_CPUS=${SERVER_CPUS:-0-1}
CLIENT_CPUS=${CLIENT_CPUS:-2-3}
SERVER_ENV=${SERVER_ENV:-}

# The test program starts the server that lies beside it.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$TESTS" "$WORK/"
cp "$SERVER" "$WORK/talmex_server"

probe() {
  # $1: the shape variable and its value; $2: the probe's test name.
  taskset -c "$CLIENT_CPUS" env OUTPUT_BUDGET_PROBE_SERVER_CPUS="$SERVER_CPUS" \
    OUTPUT_BUDGET_PROBE_SERVER_ENV="$SERVER_ENV" "$1" \
    "$WORK/talmex_server_app_tests" --gtest_also_run_disabled_tests --gtest_filter="OutputBudgetProbe.$2" 2>/dev/null |
    grep -E '^(chunk pipelines|event streams)' || echo "(no figure for $1: the probe failed)"
}
for shape in $CHUNK_SHAPES; do
  probe OUTPUT_BUDGET_PROBE="$shape" DISABLED_ChunkPipelines
done
for shape in $STREAM_SHAPES; do
  probe OUTPUT_BUDGET_STREAM_PROBE="$shape" DISABLED_EventStreams
done
