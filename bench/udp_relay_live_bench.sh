#!/usr/bin/env bash
# UDP audio relay load through the real server: the server binary on a
# database of TALKERS users in one room; each user logs in over TLS, takes its
# UDP key from the server and sets its intercom summary (talk and listen in
# the room) by request; then the load of bench/udp_relay_load.cpp sends their
# audio frames to the server's port and counts what the listeners receive.
# Reports datagrams relayed per second and the server's CPU time per relayed
# datagram (its whole process: the relay thread and the idle TLS side), and
# in the same run the earlier relay-only load (bench/udp_relay_bench.sh) for
# comparison. Release build in build-release (or $BENCH_BUILD_DIR); the server
# runs on RELAY_CPUS, the load and the logged-in clients on LOAD_CPUS.
# Usage: bench/udp_relay_live_bench.sh [SECONDS] [TALKERS] [FAST_INTERVAL_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_RUN=${1:-10}
TALKERS=${2:-50}
FAST_INTERVAL_MS=${3:-2}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
RELAY_CPUS=${RELAY_CPUS:-2}
LOAD_CPUS=${LOAD_CPUS:-4}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c 2-7 cmake --build "$BUILD_DIR" --target talmex_server udp_relay_live_setup udp_relay_load \
  udp_relay_server -j4 >/dev/null
SERVER=$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)
SETUP=$(find "$BUILD_DIR" -type f -name udp_relay_live_setup -perm -u+x | head -n 1)
LOAD=$(find "$BUILD_DIR" -type f -name udp_relay_load -perm -u+x | head -n 1)

WORK=$(mktemp -d)
SERVER_PID=
SETUP_PID=
cleanup() {
  [ -n "$SETUP_PID" ] && kill "$SETUP_PID" 2>/dev/null && wait "$SETUP_PID" 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

"$SETUP" prepare "$WORK/storage" "$TALKERS"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
XDG_DATA_HOME="$WORK/xdg" taskset -c "$RELAY_CPUS" "$SERVER" --listen "127.0.0.1:$PORT" \
  --storage-dir "$WORK/storage" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 1200); do grep -q "Successfully bound to 127.0.0.1:" "$WORK/server.log" && break; sleep 0.1; done
taskset -c "$LOAD_CPUS" "$SETUP" login "$PORT" "$TALKERS" "$WORK/sessions" >"$WORK/setup.log" 2>&1 &
SETUP_PID=$!
for _ in $(seq 1 1200); do grep -q ready "$WORK/setup.log" && break; sleep 0.1; done
if ! grep -q ready "$WORK/setup.log"; then
  echo "the users did not log in:"; cat "$WORK/setup.log"; tail -n 20 "$WORK/server.log"; exit 1
fi

for interval in 20 "$FAST_INTERVAL_MS"; do
  echo "== server on CPU ${RELAY_CPUS}, load on CPU ${LOAD_CPUS}: ${TALKERS} logged-in talkers and listeners in one room (summaries set by request), a frame every ${interval} ms each"
  UDP_RELAY_SESSIONS="$WORK/sessions" taskset -c "$LOAD_CPUS" "$LOAD" "$PORT" "$SERVER_PID" "$TALKERS" \
    "$SECONDS_RUN" "$interval" || true
done
cleanup
trap - EXIT

echo "== for comparison, the relay alone (bench/udp_relay_bench.sh) in the same run"
bench/udp_relay_bench.sh "$SECONDS_RUN" "$TALKERS" "$FAST_INTERVAL_MS"
