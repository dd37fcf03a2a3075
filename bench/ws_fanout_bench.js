// Event-stream fan-out load: MEMBERS web users log in over the JSON API and
// each opens a WebSocket on /api/v1/events, spread over WORKERS threads so
// that the clients keep up with the server; then the binary poster (POSTER,
// a program of its own) posts MESSAGES messages into their common room (at
// most WINDOW unconfirmed). Every message of a TextMessagesCreated event that
// reaches a member counts as one delivery, timed from the CLOCK_MONOTONIC
// stamp the poster wrote into its text ("0|sequence|sendNs|...") to its
// arrival. Prints deliveries per second (from the first post to the last
// arrival) and p50/p99.
// Usage: node ws_fanout_bench.js PORT ROOM MEMBERS MESSAGES WINDOW POSTER [WORKERS]
'use strict';
const {Worker, isMainThread, parentPort, workerData} = require('worker_threads');
const path = require('path');
// The pinned client of the browser test's packages (npm ci there, done by
// scripts/install-deps.sh).
const WebSocket = require(path.join(__dirname, '../talmex_server/talmex_server_app/browser_client_test/node_modules/ws'));

// The poster's stamp in the text of each message of the event; the other
// events (the room updates beside every post) are not parsed.
const stampPattern = /"text": ?"0\|\d+\|(\d+)\|/g;
const createdType = Buffer.from('"TextMessagesCreated"');

function runWorker() {
    const {port, cookies, messages} = workerData;
    const expected = cookies.length * messages;
    const latencies = new Float64Array(expected);
    let count = 0;
    let firstPostNs = null;
    let lastArrivalNs = 0n;
    const sockets = [];
    let isReported = false;
    function report() {
        if (isReported) return;
        isReported = true;
        for (const socket of sockets) socket.terminate();
        parentPort.postMessage({latencies: latencies.subarray(0, count), firstPostNs, lastArrivalNs});
    }
    parentPort.on('message', () => report()); // asked for what arrived so far
    let open = 0;
    for (const cookie of cookies) {
        const socket = new WebSocket(`wss://127.0.0.1:${port}/api/v1/events`, {headers: {Cookie: cookie}, rejectUnauthorized: false});
        sockets.push(socket);
        socket.on('open', () => { if (++open === cookies.length) parentPort.postMessage('ready'); });
        socket.on('error', error => { console.error(error); process.exit(1); });
        socket.on('message', raw => {
            const now = process.hrtime.bigint();
            if (raw.indexOf(createdType) < 0) return;
            for (const match of raw.toString().matchAll(stampPattern)) {
                const sentNs = BigInt(match[1]);
                if (firstPostNs === null || sentNs < firstPostNs) firstPostNs = sentNs;
                lastArrivalNs = now;
                if (count < expected) latencies[count++] = Number(now - sentNs) / 1e6;
            }
            if (count === expected) report();
        });
    }
}

if (!isMainThread) {
    runWorker();
} else {
    main().catch(error => { console.error(error); process.exit(1); });
}

async function main() {
    const https = require('https');
    const {spawn} = require('child_process');
    const args = process.argv.slice(2);
    const [port, room, members, messages, window] = args.slice(0, 5).map(Number);
    const poster = args[5];
    const workers = Number(args[6] || 4);

    function logIn(userName) {
        return new Promise((resolve, reject) => {
            const data = JSON.stringify({userName, password: 'bench-password'});
            const req = https.request({host: '127.0.0.1', port, method: 'POST', path: '/api/v1/login', rejectUnauthorized: false,
                                       headers: {'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data)}}, res => {
                let text = '';
                res.on('data', chunk => { text += chunk; });
                res.on('end', () => res.statusCode === 200
                    ? resolve('TalmexUserSessionId=' + JSON.parse(text).userSessionId)
                    : reject(new Error(`log-in of ${userName}: ${res.statusCode} ${text}`)));
            });
            req.on('error', reject);
            req.end(data);
        });
    }

    const cookies = [];
    for (let i = 0; i < members; ++i) cookies.push(await logIn(i === 0 ? 'bench' : 'bench' + i));

    const threads = [];
    const results = [];
    let ready = 0;
    let allReady;
    const allOpen = new Promise(resolve => { allReady = resolve; });
    const allDone = [];
    for (let w = 0; w < workers; ++w) {
        const share = cookies.filter((_, i) => i % workers === w);
        if (share.length === 0) continue;
        const worker = new Worker(__filename, {workerData: {port, cookies: share, messages}});
        threads.push(worker);
        allDone.push(new Promise(resolve => worker.on('message', message => {
            if (message === 'ready') {
                if (++ready === threads.length) allReady();
                return;
            }
            results.push(message);
            resolve();
        })));
        worker.on('error', error => { console.error(error); process.exit(1); });
    }
    await allOpen;

    const posted = await new Promise(resolve => {
        const child = spawn(poster, [String(port), String(room), String(messages), String(window)], {stdio: 'inherit'});
        child.on('exit', code => resolve(code === 0));
    });
    const timeout = setTimeout(() => threads.forEach(worker => worker.postMessage('report')), posted ? 30000 : 0);
    await Promise.all(allDone);
    clearTimeout(timeout);

    const expected = members * messages;
    let firstPostNs = null;
    let lastArrivalNs = 0n;
    let latencies = [];
    for (const result of results) {
        latencies = latencies.concat(Array.from(result.latencies));
        if (result.firstPostNs !== null && (firstPostNs === null || result.firstPostNs < firstPostNs)) firstPostNs = result.firstPostNs;
        if (result.lastArrivalNs > lastArrivalNs) lastArrivalNs = result.lastArrivalNs;
    }
    if (latencies.length === 0) {
        console.log(`websocket: ${members} members, ${messages} posts: no deliveries`);
        process.exit(1);
    }
    const seconds = Number(lastArrivalNs - firstPostNs) / 1e9;
    latencies.sort((a, b) => a - b);
    const at = q => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(2);
    console.log(`websocket: ${members} members, ${messages} posts: ${latencies.length}/${expected} deliveries, ` +
                `${Math.round(latencies.length / seconds)} deliveries/s, latency p50 ${at(0.5)} ms p99 ${at(0.99)} ms`);
    process.exit(posted && latencies.length === expected ? 0 : 1);
}
