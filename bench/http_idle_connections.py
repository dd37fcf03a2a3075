#!/usr/bin/python3
"""Opens N TLS connections to the HTTP kit, sends one keep-alive request on
each and reads its answer, then keeps them idle for HOLD seconds while the
caller measures the server's memory. Prints "ready" when all are idle.
Usage: http_idle_connections.py PORT COUNT HOLD"""
import socket
import ssl
import sys
import time

port = int(sys.argv[1])
count = int(sys.argv[2])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
connections = []
for _ in range(count):
    raw = socket.create_connection(("127.0.0.1", port))
    conn = context.wrap_socket(raw)
    conn.sendall(b"GET /json HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n")
    answer = b""
    while b"}" not in answer:
        chunk = conn.recv(4096)
        if not chunk:
            sys.exit("connection closed early")
        answer += chunk
    connections.append(conn)
print("ready", flush=True)
time.sleep(float(sys.argv[3]))
