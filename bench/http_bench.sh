#!/usr/bin/env bash
# HTTP kit load figures: requests per second for a small JSON answer over
# keep-alive TLS connections (wrk), and the server's memory per idle HTTP
# connection. Release build in build-release (or $BENCH_BUILD_DIR); the server
# runs on SERVER_CPUS, the load on LOAD_CPUS (both within 2-7).
# Usage: bench/http_bench.sh [SECONDS] [CONNECTIONS] [IDLE_CONNECTIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_RUN=${1:-10}
CONNECTIONS=${2:-64}
IDLE=${3:-1000}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2}
LOAD_CPUS=${LOAD_CPUS:-4-7}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c 2-7 cmake --build "$BUILD_DIR" --target http_json_server -j4 >/dev/null
SERVER=$(find "$BUILD_DIR" -type f -name http_json_server -perm -u+x | head -n 1)

ulimit -n 8192
OUT=$(mktemp)
taskset -c "$SERVER_CPUS" "$SERVER" 0 >"$OUT" 2>/dev/null &
PID=$!
trap 'kill $PID 2>/dev/null || true; rm -f "$OUT"' EXIT
for _ in $(seq 1 100); do grep -q listening "$OUT" && break; sleep 0.1; done
PORT=$(awk '/listening/ {print $2}' "$OUT")

echo "== wrk: ${CONNECTIONS} keep-alive TLS connections, ${SECONDS_RUN}s, server on CPU ${SERVER_CPUS}, load on ${LOAD_CPUS}"
taskset -c "$LOAD_CPUS" wrk -t4 -c"$CONNECTIONS" -d"${SECONDS_RUN}s" -H "Connection: keep-alive" \
  "https://127.0.0.1:${PORT}/json" | grep -E "Requests/sec|Latency|requests in|Socket errors|Non-2xx"

rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$PID/status"; }
sleep 1
BEFORE=$(rss_kib)
taskset -c "$LOAD_CPUS" /usr/bin/python3 bench/http_idle_connections.py "$PORT" "$IDLE" 5 >"$OUT.idle" &
CLIENT=$!
for _ in $(seq 1 600); do grep -q ready "$OUT.idle" 2>/dev/null && break; sleep 0.1; done
sleep 1
AFTER=$(rss_kib)
wait $CLIENT || true
rm -f "$OUT.idle"
echo "== memory: RSS ${BEFORE} KiB before, ${AFTER} KiB with ${IDLE} idle keep-alive TLS connections:" \
  "$(( (AFTER - BEFORE) * 1024 / IDLE )) bytes per connection"
