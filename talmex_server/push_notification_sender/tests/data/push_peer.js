// A local stand-in for one HTTPS push peer, started by the tests:
//   node push_peer.js apns|fcm|token CERT_FILE KEY_FILE
// "apns" speaks HTTP/2 only (an HTTP/1 client is refused at the TLS
// handshake), "fcm" HTTP/2 or HTTP/1.1, "token" HTTP/1.1 only. It listens on
// a free port of 127.0.0.1 and writes one JSON line per event to stdout:
//   {"event":"listening","port":N}
//   {"event":"request","method":..,"path":..,"httpVersion":..,"headers":{..},"body":".."}
// Each JSON line on stdin sets the answer to the following requests and is
// acknowledged with {"event":"configured"}:
//   {"status":N,"body":"..","headers":{..}}   answer with this status, body
//                              and extra headers (headers optional)
//   {"action":"destroy"}       drop the connection once the request headers are in
//   {"action":"hang"}          take the request and never answer it
//   {"action":"drip"}          answer 200 with a body that never ends, one
//                              byte every half second
// The peer ends when stdin closes, so it never outlives its test.
'use strict';
const fs = require('fs');
const http2 = require('http2');
const https = require('https');
const readline = require('readline');

const [mode, certFile, keyFile] = process.argv.slice(2);
const defaults = {
  apns: { status: 200, body: '' },
  fcm: { status: 200, body: '{"name":"projects/talmex-messenger/messages/1"}' },
  token: { status: 200, body: '{}' },
};
if (!(mode in defaults)) {
  process.stderr.write('unknown mode ' + mode + '\n');
  process.exit(2);
}
let answer = defaults[mode];

function emit(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

function handle(req, res) {
  if (answer.action === 'destroy') {
    emit({ event: 'request', method: req.method, path: req.url, httpVersion: req.httpVersion,
           headers: req.headers, body: null });
    if (req.stream && req.stream.session)
      req.stream.session.destroy();
    else
      req.socket.destroy();
    return;
  }
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    emit({ event: 'request', method: req.method, path: req.url, httpVersion: req.httpVersion,
           headers: req.headers, body: Buffer.concat(chunks).toString('utf8') });
    if (answer.action === 'hang')
      return;
    if (answer.action === 'drip') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.write(' ');
      const timer = setInterval(() => res.write(' '), 500);
      res.on('close', () => clearInterval(timer));
      return;
    }
    res.writeHead(answer.status, Object.assign({ 'content-type': 'application/json' }, answer.headers || {}));
    res.end(answer.body);
  });
}

const tls = { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) };
const server = mode === 'token'
  ? https.createServer(tls, handle)
  : http2.createSecureServer({ ...tls, allowHTTP1: mode === 'fcm' }, handle);
server.on('unknownProtocol', (socket) => socket.destroy());
server.listen(0, '127.0.0.1', () => emit({ event: 'listening', port: server.address().port }));

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  if (line.trim() === '')
    return;
  answer = JSON.parse(line);
  emit({ event: 'configured' });
});
input.on('close', () => process.exit(0));
