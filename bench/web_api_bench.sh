#!/usr/bin/env bash
# Web API load figures, side by side with nginx: requests per second and p99
# latency (wrk) over keep-alive TLS connections carrying the session cookie,
# for GET /api/v1/rooms/<id>/messages (a page of 50 messages) and for posting
# a message; then nginx serving a static JSON file of the same size over TLS on
# the same processors, as the reference for what small HTTPS answers cost.
# Also the server's CPU time per request, the latency of one client sending
# 200 requests one after another on one keep-alive connection, and the round
# trip of a binary client's pings while the GET load runs.
# Release build in build-release (or $BENCH_BUILD_DIR); the servers run on
# SERVER_CPUS, the load on LOAD_CPUS, the build on BUILD_CPUS (both sets by default); SERVER_BINARY runs another build's
# server (say, an older commit's) with this build's tools.
# Usage: [PERF=1] bench/web_api_bench.sh [SECONDS] [CONNECTIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_RUN=${1:-10}
CONNECTIONS=${2:-64}
BUILD_DIR=${BENCH_BUILD_DIR:-build-release}
SERVER_CPUS=${SERVER_CPUS:-2-3}
LOAD_CPUS=${LOAD_CPUS:-4-7}
BUILD_CPUS=${BUILD_CPUS:-$SERVER_CPUS,$LOAD_CPUS}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_BENCH=ON -DTALMEX_BUILD_TESTS=OFF >/dev/null
taskset -c "$BUILD_CPUS" cmake --build "$BUILD_DIR" --target talmex_server web_api_bench_prepare ws_fanout_poster -j3 >/dev/null
SERVER=${SERVER_BINARY:-$(find "$BUILD_DIR" -type f -name talmex_server -perm -u+x | head -n 1)}
PREPARE=$(find "$BUILD_DIR" -type f -name web_api_bench_prepare -perm -u+x | head -n 1)
POSTER=$(find "$BUILD_DIR" -type f -name ws_fanout_poster -perm -u+x | head -n 1)

WORK=$(mktemp -d)
# nginx workers run as another user: the files must be readable to them.
chmod 755 "$WORK"
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 8192

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# One P-256 certificate for both servers.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
ROOM=$("$PREPARE" "$WORK/storage" "$WORK/cert.pem" "$WORK/key.pem")

PORT=$(free_port)
XDG_DATA_HOME="$WORK/xdg" taskset -c "$SERVER_CPUS" "$SERVER" --listen "127.0.0.1:$PORT" \
  --storage-dir "$WORK/storage" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 300); do grep -q "Starting listening" "$WORK/server.log" && break; sleep 0.1; done
sleep 0.5

SESSION=$(curl -sk -H 'Content-Type: application/json' -d '{"userName":"bench","password":"bench-password"}' \
  "https://127.0.0.1:$PORT/api/v1/login" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["userSessionId"])')
COOKIE="Cookie: TalmexUserSessionId=$SESSION"
MESSAGES_URL="https://127.0.0.1:$PORT/api/v1/rooms/$ROOM/messages"
curl -sk -H "$COOKIE" -o "$WORK/messages.json" "$MESSAGES_URL"
SIZE=$(stat -c %s "$WORK/messages.json")
COUNT=$(/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["messages"]))' "$WORK/messages.json")

# CPU time (user + system, in clock ticks) the process and its children (the
# nginx workers) have used so far.
cpu_ticks() { cat "/proc/$1/stat" $(pgrep -P "$1" | sed 's|.*|/proc/&/stat|') 2>/dev/null | awk '{t += $14 + $15} END {print t}'; }

run_wrk() { # label, pid of the server, extra wrk arguments..., url
  local label=$1 pid=$2; shift 2
  local out before after
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$LOAD_CPUS" wrk -t4 -c"$CONNECTIONS" -d"${SECONDS_RUN}s" --latency -H "Connection: keep-alive" "$@")
  after=$(cpu_ticks "$pid")
  local rps p99 non2xx requests cpu
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  cpu=$(/usr/bin/python3 -c 'import os,sys; print("%.0f" % ((int(sys.argv[2]) - int(sys.argv[1])) * 1e6 / os.sysconf("SC_CLK_TCK") / max(1, int(sys.argv[3]))))' \
    "$before" "$after" "$requests")
  printf '%-44s %10s req/s   p99 %8s   CPU %5s us/request   non-2xx %s\n' "$label" "$rps" "$p99" "$cpu" "${non2xx:-0}" >&2
  echo "$rps"
}

# One client, one keep-alive connection, each request after the last answer.
sequential() { # url, extra header
  /usr/bin/python3 - "$@" <<'PY'
import http.client, ssl, sys, time, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
headers = {"Connection": "keep-alive"}
if len(sys.argv) > 2:
    name, value = sys.argv[2].split(": ", 1)
    headers[name] = value
connection = http.client.HTTPSConnection(url.hostname, url.port, context=ssl._create_unverified_context())
times = []
for _ in range(200):
    start = time.monotonic()
    connection.request("GET", url.path, headers=headers)
    response = connection.getresponse()
    response.read()
    assert response.status == 200, response.status
    times.append(time.monotonic() - start)
times.sort()
print("%.2f s for 200, mean %.2f ms, p99 %.2f ms" % (sum(times), sum(times) * 5, times[197] * 1000))
PY
}

echo "== ${CONNECTIONS} keep-alive TLS connections, ${SECONDS_RUN}s each; servers on CPU ${SERVER_CPUS}, load on ${LOAD_CPUS}" >&2
echo "== GET answer: ${COUNT} messages, ${SIZE} bytes" >&2
# PERF=1: where the server's time goes during the message list, by symbol.
if [ "${PERF:-0}" = 1 ]; then
  perf record -F 299 --call-graph dwarf,16384 -p "$SERVER_PID" -o "${PERF_DATA:-$WORK/perf.data}" -- sleep "$SECONDS_RUN" >/dev/null 2>&1 &
  PERF_PID=$!
fi
echo "== one client, 200 GETs in a row on one keep-alive connection: $(sequential "$MESSAGES_URL" "$COOKIE")" >&2
# A binary client pings through the GET load (one ping at a time, 10 ms apart).
taskset -c "${PING_CPUS:-$LOAD_CPUS}" "$POSTER" "$PORT" ping "$((SECONDS_RUN - 1))" >"$WORK/ping.txt" 2>&1 &
PING_PID=$!
LIST_RPS=$(run_wrk "talmex GET rooms/$ROOM/messages" "$SERVER_PID" -H "$COOKIE" "$MESSAGES_URL")
wait "$PING_PID" || true
echo "== binary client's pings during the GET load: $(cat "$WORK/ping.txt")" >&2
if [ "${PERF:-0}" = 1 ]; then
  wait "$PERF_PID" || true
  perf report -i "${PERF_DATA:-$WORK/perf.data}" --no-children --sort symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -25 >&2 || true
fi

cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"content":"a message of the benchmark, about as long as a short chat line"}'
wrk.headers["Content-Type"] = "application/json"
LUA
POST_RPS=$(run_wrk "talmex POST rooms/$ROOM/messages" "$SERVER_PID" -H "$COOKIE" -s "$WORK/post.lua" "$MESSAGES_URL")

# nginx with one worker per server processor, the same file size over TLS.
mkdir -p "$WORK/nginx/html"
cp "$WORK/messages.json" "$WORK/nginx/html/messages.json"
NGINX_PORT=$(free_port)
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes $(taskset -c "$SERVER_CPUS" nproc);
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/json;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NGINX_PORT ssl;
    ssl_certificate $WORK/cert.pem;
    ssl_certificate_key $WORK/key.pem;
    root $WORK/nginx/html;
  }
}
CONF
taskset -c "$SERVER_CPUS" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
for _ in $(seq 1 100); do curl -sk -o /dev/null "https://127.0.0.1:$NGINX_PORT/messages.json" && break; sleep 0.1; done
echo "== one client, 200 GETs in a row from nginx: $(sequential "https://127.0.0.1:$NGINX_PORT/messages.json")" >&2
NGINX_RPS=$(run_wrk "nginx GET static messages.json" "$NGINX_PID" "https://127.0.0.1:$NGINX_PORT/messages.json")

/usr/bin/python3 -c 'import sys; l,p,n=map(float,sys.argv[1:]); print("== ratio to nginx: GET messages %.2f, POST message %.2f" % (l/n, p/n))' \
  "$LIST_RPS" "$POST_RPS" "$NGINX_RPS" >&2
