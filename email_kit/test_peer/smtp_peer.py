#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) on a free 127.0.0.1 port for the SMTP client tests.

Started with one JSON argument:
  mode              "plain" (no STARTTLS), "starttls" or "smtps"
  cert, key         PEM files of the server certificate (starttls, smtps)
  auth              mechanisms offered, e.g. ["PLAIN", "LOGIN"] or ["LOGIN"]
  user, password    the accepted credentials
  auth_require_tls  refuse AUTH before TLS (default true)
  refuse_rcpt       recipients answered with 550
  drop_marker       the first message whose text holds it drops the connection
                    instead of being answered
  drop_always       with drop_marker: every such message drops it
  stall_mail        the first n MAIL commands are never answered
  tempfail_mail     the first n MAIL commands are answered 451 (try later)
  tempfail_rcpt     recipients answered with 451 (try later) every time
  smtputf8          offer SMTPUTF8 (addresses beyond ASCII)
  flood_ehlo        a broken server: EHLO is answered with "250-x" lines that
                    never end (for at most 30 s, or until the client leaves)
Prints "PORT <n>" once listening, then one JSON line per event:
  {"event": "ehlo"|"mail"|"rcpt"|"auth"|"quit", "arg": ...}
  {"event": "message", "mail_from": ..., "rcpt_tos": [...], "data_b64": ...,
   "parsed": {"subject": ..., "from": ..., "to": ..., "parts": [{"type": ..., "filename": ..., "payload_b64": ...}]}}
  ("parsed" is what Python's MIME parser makes of the text: decoded headers,
  and each leaf part's decoded payload.)
Runs until stdin closes or it is terminated.
"""

import asyncio
import base64
import email
import email.header
import email.policy
import json
import queue
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


# The lines go out from a thread of their own: a reader that lags behind
# (a pipe full while the test waits for something else) must not stall the
# SMTP sessions of the event loop.
_lines = queue.SimpleQueue()


def _write_lines():
    while True:
        line = _lines.get()
        if line is None:
            return
        sys.stdout.write(line)
        sys.stdout.flush()


_writer = threading.Thread(target=_write_lines, daemon=True)


def emit_line(line):
    _lines.put(line)


def emit(record):
    emit_line(json.dumps(record) + "\n")


class RecordingSMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        emit({"event": "ehlo", "arg": hostname})
        if self.event_handler.flood_ehlo:
            loop = asyncio.get_running_loop()
            end = loop.time() + 30
            chunk = b"250-x\r\n" * 4096
            try:
                while not self.transport.is_closing() and loop.time() < end:
                    self._writer.write(chunk)
                    await self._writer.drain()
            except ConnectionError:
                pass
            return
        await super().smtp_EHLO(hostname)

    async def smtp_MAIL(self, arg):
        emit({"event": "mail", "arg": arg})
        if self.event_handler.stall_mail > 0:
            self.event_handler.stall_mail -= 1
            # A server that stalls mid-transaction: no reply, the connection
            # stays open until the client gives up on it.
            await asyncio.sleep(3600)
            return
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        emit({"event": "rcpt", "arg": arg})
        await super().smtp_RCPT(arg)

    async def smtp_QUIT(self, arg):
        emit({"event": "quit", "arg": arg})
        await super().smtp_QUIT(arg)


def parse_message(data):
    message = email.message_from_bytes(data, policy=email.policy.default)
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        parts.append({"type": part.get_content_type(), "filename": part.get_filename() or "",
                      "payload_b64": base64.b64encode(part.get_payload(decode=True) or b"").decode()})
    # The classic decoder: it drops the blanks between adjacent encoded words
    # (RFC 2047 6.2) also in address headers, where the newer parser keeps them.
    raw = email.message_from_bytes(data)

    def decoded(name):
        return str(email.header.make_header(email.header.decode_header(raw[name] or "")))

    return {"subject": decoded("subject"), "from": decoded("from"), "to": decoded("to"), "parts": parts}


class Handler:
    def __init__(self, config):
        self.refused = set(config.get("refuse_rcpt", []))
        self.deferred = set(config.get("tempfail_rcpt", []))
        self.drop_marker = config.get("drop_marker", "").encode()
        self.drop_always = config.get("drop_always", False)
        self.dropped = False
        self.stall_mail = config.get("stall_mail", 0)
        self.tempfail_mail = config.get("tempfail_mail", 0)
        self.flood_ehlo = config.get("flood_ehlo", False)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.tempfail_mail > 0:
            self.tempfail_mail -= 1
            return "451 4.3.0 Try again later"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Recipient refused"
        if address in self.deferred:
            return "451 4.7.1 Greylisted, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or b""
        if self.drop_marker and (self.drop_always or not self.dropped) and self.drop_marker in data:
            self.dropped = True
            emit({"event": "dropped"})
            server.transport.abort()
            return "421 dropped"
        emit({"event": "message", "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
              "data_b64": base64.b64encode(data).decode(), "parsed": parse_message(data)})
        return "250 OK"


class PeerController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    config = json.loads(sys.argv[1])
    mode = config.get("mode", "plain")
    context = None
    if mode in ("starttls", "smtps"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(config["cert"], config["key"])

    user = config.get("user", "").encode()
    password = config.get("password", "").encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
        emit({"event": "auth", "arg": mechanism, "ok": ok})
        # handled=False lets aiosmtpd answer a refusal with 535.
        return AuthResult(success=ok, handled=ok)

    offered = set(m.upper() for m in config.get("auth", ["PLAIN", "LOGIN"]))
    kwargs = dict(
        hostname="127.0.0.1",
        port=free_port(),
        server_hostname="smtp.test",
        authenticator=authenticator,
        # With SMTPS the TLS layer sits below aiosmtpd, which cannot see it.
        auth_require_tls=config.get("auth_require_tls", mode != "smtps"),
        auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN") if m not in offered],
        enable_SMTPUTF8=config.get("smtputf8", False),
    )
    if mode == "smtps":
        kwargs["ssl_context"] = context
    elif mode == "starttls":
        kwargs["tls_context"] = context
    _writer.start()
    controller = PeerController(Handler(config), **kwargs)
    controller.start()
    emit_line("PORT %d\n" % controller.port)
    try:
        # Each "SYNC n" line is answered through the same queue as the events,
        # so the answer comes after every event recorded before it was asked.
        for request in sys.stdin:
            if request.startswith("SYNC "):
                emit_line(request)
    finally:
        controller.stop()
        _lines.put(None)
        _writer.join(5)


if __name__ == "__main__":
    main()
