#!/usr/bin/env bash
# Event-stream fan-out through the real server binary: MEMBERS users (default
# 50) of one room, each logged in over the JSON API with a WebSocket open on
# /api/v1/events (spread over WORKERS threads of one Node process), while a
# binary client logged in as "bench" posts MESSAGES messages (default 5000)
# with at most MEMBERS x WINDOW (default 10) unconfirmed; deliveries per second
# and p50/p99 from post to arrival. Then, in the same run, the binary load
# driver with the same number of members in one room for the binary fan-out
# figure, each member posting with at most WINDOW unconfirmed (as many posts
# in flight as the poster had). Release build in
# build-release (or $BENCH_BUILD_DIR); the server runs on SERVER_CPUS, the load
# on LOAD_CPUS, the build on BUILD_CPUS (default: both), one job per CPU;
# SERVER_BINARY runs another build's server. Needs Node's `ws` as pinned in
# browser_client_test (npm ci there; scripts/install-deps.sh does it).
# Usage: bench/ws_fanout_bench.sh [MEMBERS] [MESSAGES] [WINDOW]
set -euo pipefail
cd "$(dirname "$0")/.."
MEMBERS=${1:-50}
MESSAGES=${2:-5000}
WINDOW=${3:-10}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2-3}
LOAD_CPUS=${LOAD_CPUS:-4-7}
WORKERS=${WORKERS:-4}
BUILD_CPUS=${BUILD_CPUS:-$SERVER_CPUS,$LOAD_CPUS}
if [ ! -f talmex_server/talmex_server_app/browser_client_test/node_modules/ws/package.json ]; then
  echo "Node's ws is missing: run npm ci in talmex_server/talmex_server_app/browser_client_test" >&2
  exit 1
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c "$BUILD_CPUS" cmake --build "$BUILD_DIR" --target talmex_server web_api_bench_prepare ws_fanout_poster talmex_load_driver \
  -j"$(taskset -c "$BUILD_CPUS" nproc)" >/dev/null
SERVER=${SERVER_BINARY:-$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)}
PREPARE=$(find "$BUILD_DIR" -type f -name web_api_bench_prepare -perm -u+x | head -n 1)
POSTER=$(find "$BUILD_DIR" -type f -name ws_fanout_poster -perm -u+x | head -n 1)
DRIVER=$(find "$BUILD_DIR" -type f -name talmex_load_driver -perm -u+x | head -n 1)

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 8192

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
ROOM=$("$PREPARE" "$WORK/storage" "$WORK/cert.pem" "$WORK/key.pem" "$((MEMBERS - 1))")

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
XDG_DATA_HOME="$WORK/xdg" taskset -c "$SERVER_CPUS" "$SERVER" --listen "127.0.0.1:$PORT" \
  --storage-dir "$WORK/storage" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 300); do grep -q "Starting listening" "$WORK/server.log" && break; sleep 0.1; done
sleep 0.5

echo "== ${MEMBERS} members, ${MESSAGES} messages; server on CPU ${SERVER_CPUS}, load on ${LOAD_CPUS}"
taskset -c "$LOAD_CPUS" node bench/ws_fanout_bench.js "$PORT" "$ROOM" "$MEMBERS" "$MESSAGES" "$((MEMBERS * WINDOW))" "$POSTER" "$WORKERS"
kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""

# Every member posts there (BINARY_MESSAGES each, default 200), so the room
# carries MEMBERS times as many posts.
echo -n "binary:    "
XDG_DATA_HOME="$WORK/xdg" taskset -c "$LOAD_CPUS" "$DRIVER" --server "$SERVER" --server-cpus "$SERVER_CPUS" \
  --users "$MEMBERS" --messages "${BINARY_MESSAGES:-200}" --window "$WINDOW" 2>"$WORK/driver.log"
