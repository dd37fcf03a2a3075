#!/usr/bin/python3
"""One web session sends, on COUNT TLS connections from each ADDRESS, the head
of POST rooms/ROOM/messages declaring BODY bytes and all of the body but its
last byte, then holds the connections while the caller measures the server's
memory. Prints "ready" with how many connections the server still holds and
how many it answered (by status) or closed, then waits HOLD seconds.
Usage: web_held_bodies.py PORT USER PASSWORD ROOM BODY COUNT HOLD ADDRESS..."""
import json
import socket
import ssl
import sys
import time

port, user, password, room = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
body_length, count, hold = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
addresses = sys.argv[8:]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE


def connect(address):
    raw = socket.create_connection(("127.0.0.1", port), source_address=(address, 0))
    return context.wrap_socket(raw)


def log_in():
    body = json.dumps({"userName": user, "password": password}).encode()
    conn = connect(addresses[0])
    conn.sendall(b"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(body) + body)
    answer = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            break
        answer += chunk
        head, _, rest = answer.partition(b"\r\n\r\n")
        if rest and rest.rstrip().endswith(b"}"):
            break
    conn.close()
    return json.loads(answer.partition(b"\r\n\r\n")[2])["userSessionId"]


session = log_in()
payload = b'{"content":"' + b"x" * (body_length - 14) + b'"}'
assert len(payload) == body_length
head = (b"POST /api/v1/rooms/%d/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        b"Connection: keep-alive\r\nCookie: TalmexUserSessionId=%s\r\nContent-Length: %d\r\n\r\n"
        % (room, session.encode(), body_length))
connections = []
failed = 0
for address in addresses:
    for _ in range(count):
        try:
            conn = connect(address)
            conn.settimeout(30)
            conn.sendall(head + payload[:-1])
            connections.append(conn)
        except OSError:
            failed += 1
time.sleep(1)
held, statuses, closed = 0, {}, failed
for conn in connections:
    # (A readable socket may carry no more than the server's session tickets.)
    conn.setblocking(False)
    try:
        answer = conn.recv(4096)
    except ssl.SSLWantReadError:
        held += 1
        continue
    except OSError:
        answer = b""
    if answer.startswith(b"HTTP/1.1 "):
        status = answer[9:12].decode()
        statuses[status] = statuses.get(status, 0) + 1
    else:
        closed += 1
print("ready held %d answered %s closed %d" % (held, json.dumps(statuses, sort_keys=True), closed), flush=True)
time.sleep(hold)
