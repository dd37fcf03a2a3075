#!/usr/bin/python3
"""One web session opens COUNT TLS connections that take nothing (a 4 KiB
receive window) and on each sends GETS pipelined page requests and then the
head of a post and AHEAD bytes of its body, so that what it sends ahead waits
in the server while the server reads none of its requests. Prints "ready",
then waits HOLD seconds while the caller measures the server's memory.
Usage: web_sent_ahead.py PORT USER PASSWORD ROOM COUNT GETS AHEAD HOLD"""
import json
import socket
import ssl
import sys
import time

port, user, password, room = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
count, gets, ahead, hold = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE


def connect(receive_window=0):
    raw = socket.socket()
    if receive_window:
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_window)
    raw.connect(("127.0.0.1", port))
    return context.wrap_socket(raw)


login = connect()
body = json.dumps({"userName": user, "password": password}).encode()
login.sendall(b"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\n\r\n" % len(body) + body)
answer = b""
while not answer.rstrip().endswith(b"}"):
    answer += login.recv(65536)
cookie = b"Cookie: TalmexUserSessionId=" + json.loads(answer.partition(b"\r\n\r\n")[2])["userSessionId"].encode()
get = (b"GET /api/v1/rooms/%d/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" % room
       + cookie + b"\r\n\r\n")
post = (b"POST /api/v1/rooms/%d/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" % room
        + b"Content-Type: application/json\r\n" + cookie + b"\r\nContent-Length: 4194304\r\n\r\n")
connections = []
for _ in range(count):
    try:
        conn = connect(4096)
        conn.settimeout(5)
        conn.sendall(get * gets)
        conn.sendall(post + b"x" * ahead)
        connections.append(conn)
    except OSError:
        pass
print("ready", flush=True)
time.sleep(hold)
