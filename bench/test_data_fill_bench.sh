#!/usr/bin/env bash
# The configured test-data fill of the real server binary at volume: USERS
# users, ROOMS public rooms (2 to 50 members), MESSAGES text messages and
# ATTACHMENTS attachments into a fresh database; then the server's start-up
# time on that database (start until a TLS handshake on its port succeeds).
# Reports the fill's wall time and messages per second, the database size and
# the server's peak memory during the fill. Release build in build-release (or
# $BENCH_BUILD_DIR); the server runs on SERVER_CPUS.
# Usage: bench/test_data_fill_bench.sh [USERS] [ROOMS] [MESSAGES] [ATTACHMENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
USERS=${1:-10000}
ROOMS=${2:-1000}
MESSAGES=${3:-1000000}
ATTACHMENTS=${4:-1000}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c 2-7 cmake --build "$BUILD_DIR" --target talmex_server -j4 >/dev/null
SERVER=$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)

WORK=$(mktemp -d)
trap 'cp "$WORK/fill.log" "${FILL_LOG_COPY:-/dev/null}" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/fill/chars" "$WORK/fill/rooms" "$WORK/fill/texts" "$WORK/fill/files"
for i in $(seq 1 200); do head -c 20000 /dev/urandom >"$WORK/fill/chars/Person${i}_Test.jpg"; done
for i in $(seq 1 300); do echo "Room $i"; done >"$WORK/fill/rooms/names.txt"
for i in $(seq 1 2000); do echo "Message line $i: the quick brown fox jumps over the lazy dog, again and again."; done >"$WORK/fill/texts/t.txt"
for i in $(seq 1 20); do head -c $((i * 10000)) /dev/urandom >"$WORK/fill/files/file$i.bin"; done
cat >"$WORK/fill/config.json" <<JSON
{"characters_dirs": ["chars"], "public_room_names_dirs": ["rooms"], "texts_dirs": ["texts"],
 "attachments_dirs": ["files"], "total_number_of_users": $USERS, "number_of_private_rooms_per_user": 0,
 "total_number_of_public_rooms": $ROOMS, "min_users_in_public_room": 2, "max_users_in_public_room": 50,
 "total_number_of_text_messages": $MESSAGES, "total_number_of_attachments": $ATTACHMENTS}
JSON

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
LOG="$WORK/fill.log"
echo "== fill: $USERS users, $ROOMS public rooms, $MESSAGES messages, $ATTACHMENTS attachments (server on CPU $SERVER_CPUS)"
start=$(date +%s.%N)
XDG_DATA_HOME="$WORK/xdg" /usr/bin/time -v -o "$WORK/time.txt" taskset -c "$SERVER_CPUS" "$SERVER" \
  --listen "127.0.0.1:$PORT" --storage-dir "$WORK/storage" --test-data-filler-config "$WORK/fill/config.json" >"$LOG" 2>&1 &
pid=$!
until grep -q '\*\*\* DONE \*\*\*' "$LOG"; do
  if ! kill -0 "$pid" 2>/dev/null; then echo "server ended early:"; tail -n 20 "$LOG"; exit 1; fi
  sleep 0.5
done
done_at=$(date +%s.%N)
server_pid=$(pgrep -P "$pid" -x talmex_server || echo "$pid")
kill -TERM "$server_pid"
wait "$pid" || true
fill_s=$(echo "$done_at - $start" | bc -l)
printf 'fill: %.1f s, %.0f messages/s overall\n' "$fill_s" "$(echo "$MESSAGES / $fill_s" | bc -l)"
grep -E '### Creating|Done\.' "$LOG" | head -n 12 | sed 's/^/  /' || true
for phase in users "public rooms" "text messages" attachments; do
  grep -E "[0-9]+ \([0-9.]+%\) $phase created" "$LOG" | tail -n 1 | sed "s/^/  last $phase line: /" || true
done
echo "peak memory (fill): $(awk -F': ' '/Maximum resident/ {printf "%.0f MiB", $2/1024}' "$WORK/time.txt")"
echo "database: $(du -m "$WORK/storage/talmex_server_database_v9.db" | cut -f1) MiB, attachments: $(du -sm "$WORK/storage/attachments" | cut -f1) MiB"

echo "== start-up on that database"
start=$(date +%s.%N)
XDG_DATA_HOME="$WORK/xdg" taskset -c "$SERVER_CPUS" "$SERVER" --listen "127.0.0.1:$PORT" --storage-dir "$WORK/storage" \
  >"$WORK/start.log" 2>&1 &
pid=$!
/usr/bin/python3 - "$PORT" <<'PY'
import socket, ssl, sys, time
port = int(sys.argv[1])
ctx = ssl.create_default_context(); ctx.check_hostname = False; ctx.verify_mode = ssl.CERT_NONE
deadline = time.time() + 600
while time.time() < deadline:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            with ctx.wrap_socket(s) as t:
                break
    except OSError:
        time.sleep(0.02)
PY
up=$(date +%s.%N)
printf 'start-up until a TLS handshake: %.2f s\n' "$(echo "$up - $start" | bc -l)"
kill -TERM "$pid"
wait "$pid" || true
