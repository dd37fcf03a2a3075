#!/usr/bin/env bash
# What request bodies being received cost the server: one web session opens
# COUNT connections from one address (then COUNT from each of two addresses),
# and on each sends the head of a post declaring BODY_MIB MiB and all of the
# body but its last byte; then COUNT connections that take no answers send
# 400 pipelined page requests and a post's head with 1 MiB of its body ahead.
# Prints the server's peak memory (VmHWM, reset through clear_refs once the
# server has started) above its resident memory before, and for the first
# two cases how many connections the server held or answered. Each case runs
# on a fresh server. Release build in build-release (or $BENCH_BUILD_DIR); the
# server runs on SERVER_CPUS, the clients on LOAD_CPUS; SERVER_BINARY runs
# another build's server (say, an older commit's); EXTRA_ARGS are passed to it.
# Usage: bench/web_held_bodies.sh [COUNT] [BODY_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT=${1:-250}
BODY_MIB=${2:-4}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2-3}
LOAD_CPUS=${LOAD_CPUS:-4-7}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON >/dev/null
taskset -c "$SERVER_CPUS,$LOAD_CPUS" cmake --build "$BUILD_DIR" --target talmex_server web_api_bench_prepare -j3 >/dev/null
SERVER=${SERVER_BINARY:-$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)}
PREPARE=$(find "$BUILD_DIR" -type f -name web_api_bench_prepare -perm -u+x | head -n 1)

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 8192

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
ROOM=$("$PREPARE" "$WORK/storage.template" "$WORK/cert.pem" "$WORK/key.pem")

run_case() { # label, client program, its arguments after the port...
  local label=$1; shift
  rm -rf "$WORK/storage" && cp -r "$WORK/storage.template" "$WORK/storage"
  local port
  port=$(free_port)
  # shellcheck disable=SC2086
  XDG_DATA_HOME="$WORK/xdg" taskset -c "$SERVER_CPUS" "$SERVER" --listen "127.0.0.1:$port" \
    --storage-dir "$WORK/storage" ${EXTRA_ARGS:-} >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 300); do grep -q "Successfully bound" "$WORK/server.log" && break; sleep 0.1; done
  sleep 1
  echo 5 >"/proc/$SERVER_PID/clear_refs"
  local before
  before=$(status_kib "$SERVER_PID" VmRSS)
  local fifo="$WORK/client.out"
  rm -f "$fifo" && mkfifo "$fifo"
  local program=$1; shift
  taskset -c "$LOAD_CPUS" /usr/bin/python3 "$program" "$port" "$@" >"$fifo" &
  local client=$!
  local ready
  read -r ready <"$fifo"
  local peak now
  peak=$(status_kib "$SERVER_PID" VmHWM)
  now=$(status_kib "$SERVER_PID" VmRSS)
  wait "$client" || true
  printf '%-34s before %5d MiB  peak %5d MiB (+%d)  while held %5d MiB  %s\n' "$label" $((before / 1024)) \
    $((peak / 1024)) $(((peak - before) / 1024)) $((now / 1024)) "${ready#ready}"
  kill "$SERVER_PID" && wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

echo "== $SERVER ${EXTRA_ARGS:-}; server on CPU $SERVER_CPUS, clients on $LOAD_CPUS; bodies of $BODY_MIB MiB"
HELD=(bench/web_held_bodies.py bench bench-password "$ROOM" $((BODY_MIB * 1024 * 1024)) "$COUNT" 3)
run_case "$COUNT from one address" "${HELD[@]}" 127.0.0.1
run_case "$COUNT from each of two addresses" "${HELD[@]}" 127.0.0.1 127.0.0.2
run_case "$COUNT sending 1 MiB ahead" bench/web_sent_ahead.py bench bench-password "$ROOM" "$COUNT" 400 1048576 3
