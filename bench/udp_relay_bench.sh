#!/usr/bin/env bash
# UDP audio relay load: TALKERS clients in one room, each sending a 20 ms audio
# frame (160 bytes) and hearing everyone else, over loopback UDP; then the
# same talkers at a faster pace to find what one relay core can carry.
# Reports datagrams relayed per second and the relay's CPU time per relayed
# datagram. Release build in build-release (or $BENCH_BUILD_DIR); the relay
# runs on RELAY_CPUS, the load on LOAD_CPUS (both within 2-7).
# Usage: bench/udp_relay_bench.sh [SECONDS] [TALKERS] [FAST_INTERVAL_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_RUN=${1:-10}
TALKERS=${2:-50}
FAST_INTERVAL_MS=${3:-2}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
RELAY_CPUS=${RELAY_CPUS:-2}
LOAD_CPUS=${LOAD_CPUS:-4}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c 2-7 cmake --build "$BUILD_DIR" --target udp_relay_server udp_relay_load -j4 >/dev/null
RELAY=$(find "$BUILD_DIR" -type f -name udp_relay_server -perm -u+x | head -n 1)
LOAD=$(find "$BUILD_DIR" -type f -name udp_relay_load -perm -u+x | head -n 1)

run() {
  local interval=$1
  local out
  out=$(mktemp)
  taskset -c "$RELAY_CPUS" "$RELAY" "$TALKERS" >"$out" 2>&1 &
  local pid=$!
  for _ in $(seq 1 100); do grep -q listening "$out" && break; sleep 0.1; done
  local port
  port=$(awk '/listening/ {print $2}' "$out")
  echo "== relay on CPU ${RELAY_CPUS}, load on CPU ${LOAD_CPUS}: ${TALKERS} talkers and listeners in one room, a frame every ${interval} ms each"
  taskset -c "$LOAD_CPUS" "$LOAD" "$port" "$pid" "$TALKERS" "$SECONDS_RUN" "$interval" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local records
  records=$(grep -c . "$out" || true)
  if [ "$records" -gt 1 ]; then
    echo "relay wrote $((records - 1)) log records, the first ones:"
    grep -v listening "$out" | head -n 3
  fi
  rm -f "$out"
}

run 20
run "$FAST_INTERVAL_MS"
