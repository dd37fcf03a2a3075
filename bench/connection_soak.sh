#!/usr/bin/env bash
# Connection soak of the server core: a client process opens N TLS
# connections (default 1000, 5000, 10000), exchanges one ping on each and
# keeps them idle; reported per run: the server's resident memory per
# connection, the accept rate (connections with their answer per second) and
# the server's CPU time per accepted connection. Each N runs with the
# server's own self-signed RSA-4096 certificate and with an ECDSA P-256
# certificate installed as the administrator's certificate, and against a
# bare echo listener of Qt's QSslSocket on the same certificate (what a stock
# TLS socket alone costs). Release build in build-release (or $BENCH_BUILD_DIR); the server
# runs on SERVER_CPUS, the client on LOAD_CPUS (both within 2-7); CERTS=rsa or
# CERTS=p256 runs one kind only. With LOGIN=1 it measures the whole server
# program instead (talmex_server, P-256 certificate, N users made in its
# database beforehand): N connections that each log in as their own user and
# stay idle, beside N connections of one ping each on the same program. With
# CLOSED=1 it measures what waiting for clients that closed their side costs
# the server program: one user on one address logs in N connections, each
# sends 300 pings and its FIN at once and then reads nothing (its kernel takes
# 4 KiB, its receive buffer set before it connects); reported: the program's
# CPU (cores, and microseconds per connection per second above idle) over
# WINDOW seconds (default 20) of that wait, begun 2 s after the last client
# closed, beside the same program idle for 5 s before, and how many
# connections it still held at the end of the window. The program's
# close-answer time is CLOSE_ANSWER seconds (default 90): longer than the
# log-ins of N connections and the window take, so that no closed client is
# reset before the window ends. REF_APP, another talmex_server binary (the
# main branch's, say), is then measured the same way in the same run.
# Usage: bench/connection_soak.sh [N...]
set -euo pipefail
cd "$(dirname "$0")/.."
COUNTS=("$@")
[ ${#COUNTS[@]} -eq 0 ] && COUNTS=(1000 5000 10000)
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2-3}
LOAD_CPUS=${LOAD_CPUS:-4-7}
INFLIGHT=${INFLIGHT:-40}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c 2-7 cmake --build "$BUILD_DIR" --target connection_soak_server connection_soak_client talmex_server -j4 >/dev/null
SERVER=$(find "$BUILD_DIR" -type f -name connection_soak_server -perm -u+x | head -n 1)
CLIENT=$(find "$BUILD_DIR" -type f -name connection_soak_client -perm -u+x | head -n 1)
APP=$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)
CLOSE_ANSWER=${CLOSE_ANSWER:-90}
WINDOW=${WINDOW:-20}

ulimit -n "$(ulimit -Hn)"
export QT_LOGGING_RULES="*.debug=false"
WORK=$(mktemp -d)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$WORK"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$WORK/admin.key" \
  -out "$WORK/admin.pem" -days 2 -subj /CN=soak >/dev/null 2>&1
TICKS=$(getconf CLK_TCK)

rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# run LABEL N SERVER_ARGS...: the server core answering pings.
# With CLIENT_ARGS=--login and SERVER_ARGS "app", the server program with N
# users made beforehand.
run() {
  local label=$1 count=$2
  shift 2
  local out="$WORK/server.out" port
  rm -rf "$WORK/storage"
  if [ "${1:-}" = app ]; then
    "$SERVER" 0 "$WORK/storage" "$WORK/admin.pem" "$WORK/admin.key" --make-users "$count" >/dev/null
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # All connections come from one address, and those of one ping never log in.
    taskset -c "$SERVER_CPUS" "$APP" --listen "127.0.0.1:$port" --storage-dir "$WORK/storage" \
      --login-timeout 0 --max-anonymous-connections-per-address 0 >/dev/null 2>&1 &
    PID=$!
    for _ in $(seq 1 300); do (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done
  else
    taskset -c "$SERVER_CPUS" "$SERVER" 0 "$WORK/storage" "$@" >"$out" 2>/dev/null &
    PID=$!
    for _ in $(seq 1 300); do grep -q listening "$out" && break; sleep 0.1; done
    port=$(awk '/listening/ {print $2}' "$out")
  fi
  sleep 1
  local rss0 cpu0
  rss0=$(rss_kib $PID)
  cpu0=$(cpu_ticks $PID)
  taskset -c "$LOAD_CPUS" "$CLIENT" "$port" "$count" 4 "$INFLIGHT" 6 ${CLIENT_ARGS:-} >"$WORK/client.out" &
  local client=$!
  for _ in $(seq 1 3000); do grep -q ready "$WORK/client.out" 2>/dev/null && break; sleep 0.1; done
  local cpu1
  cpu1=$(cpu_ticks $PID)
  sleep 3
  local rss1 millis failed
  rss1=$(rss_kib $PID)
  millis=$(awk '/ready/ {print $2}' "$WORK/client.out")
  failed=$(awk '/failed/ {print $2}' "$WORK/client.out")
  wait $client || true
  failed=$((${failed:-0} + $(awk '/dropped/ {n = $2} END {print n + 0}' "$WORK/client.out")))
  kill $PID 2>/dev/null || true
  wait $PID 2>/dev/null || true
  PID=
  awk -v l="$label" -v n="$count" -v r0="$rss0" -v r1="$rss1" -v c0="$cpu0" -v c1="$cpu1" -v t="$TICKS" \
      -v ms="$millis" -v f="$failed" 'BEGIN {
    printf "%-22s N=%-6d RSS %7.1f KiB/conn  accept %7.0f /s  CPU %6.3f ms/conn  lost %d\n",
      l, n, (r1 - r0) / n, n * 1000 / ms, (c1 - c0) * 1000 / t / n, f }'
}

# closed_wait LABEL APP N: the program's CPU while N closed clients of one
# user leave their answers to its kernel.
closed_wait() {
  local label=$1 app=$2 count=$3 port
  rm -rf "$WORK/storage"
  "$SERVER" 0 "$WORK/storage" --make-users 1 >/dev/null
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  taskset -c "$SERVER_CPUS" "$app" --listen "127.0.0.1:$port" --storage-dir "$WORK/storage" \
    --login-timeout 0 --max-anonymous-connections-per-address 0 --close-answer-timeout "$CLOSE_ANSWER" \
    >/dev/null 2>&1 &
  PID=$!
  for _ in $(seq 1 300); do (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done
  sleep 2
  local idle0 idle1 wait0 wait1 failed held
  idle0=$(cpu_ticks $PID)
  sleep 5
  idle1=$(cpu_ticks $PID)
  taskset -c "$LOAD_CPUS" "$CLIENT" "$port" "$count" 4 "$INFLIGHT" $((WINDOW + 30)) --login --one-user \
    --close-after 300 >"$WORK/client.out" &
  local client=$!
  for _ in $(seq 1 3000); do grep -q ready "$WORK/client.out" 2>/dev/null && break; sleep 0.1; done
  sleep 2
  wait0=$(cpu_ticks $PID)
  sleep "$WINDOW"
  wait1=$(cpu_ticks $PID)
  held=$(ss -Htn state established state close-wait "sport = :$port" | wc -l)
  failed=$(awk '/failed/ {print $2}' "$WORK/client.out")
  kill $client 2>/dev/null || true
  wait $client 2>/dev/null || true
  kill $PID 2>/dev/null || true
  wait $PID 2>/dev/null || true
  PID=
  awk -v l="$label" -v n="$count" -v i0="$idle0" -v i1="$idle1" -v w0="$wait0" -v w1="$wait1" -v t="$TICKS" \
      -v s="$WINDOW" -v f="${failed:-?}" -v h="$held" 'BEGIN {
    printf "%-22s N=%-6d idle %6.3f cores  waiting for closed clients %6.3f cores (%5.1f us/conn/s over %d s, %d held at its end)  failed %s\n",
      l, n, (i1 - i0) / t / 5, (w1 - w0) / t / s, ((w1 - w0) / s - (i1 - i0) / 5) * 1e6 / t / n, s, h, f }'
}

echo "== connection soak: server on CPU $SERVER_CPUS, client on CPU $LOAD_CPUS, $INFLIGHT handshakes in flight"
for n in "${COUNTS[@]}"; do
  if [ "${CLOSED:-0}" = 1 ]; then
    closed_wait "this build" "$APP" "$n"
    [ -n "${REF_APP:-}" ] && closed_wait "reference" "$REF_APP" "$n"
    continue
  fi
  if [ "${LOGIN:-0}" = 1 ]; then
    CLIENT_ARGS=--login run "P-256 app, logged in" "$n" app
    CLIENT_ARGS= run "P-256 app, one ping" "$n" app
    continue
  fi
  case "${CERTS:-both}" in rsa|both)
    run "RSA-4096 self-signed" "$n"
    run "RSA-4096 bare TLS" "$n" --bare ;;
  esac
  case "${CERTS:-both}" in p256|both)
    run "P-256 admin" "$n" "$WORK/admin.pem" "$WORK/admin.key"
    run "P-256 bare TLS" "$n" "$WORK/admin.pem" "$WORK/admin.key" --bare ;;
  esac
done
