// Event-stream fan-out load: MEMBERS web users log in over the JSON API and
// each opens a WebSocket on /api/v1/events; then "bench" posts MESSAGES
// messages into their common room (at most WINDOW unanswered) and every
// TextMessagesCreated event that reaches a member counts as one delivery,
// timed from the post's start. Prints deliveries per second and p50/p99.
// Usage: node ws_fanout_bench.js PORT ROOM MEMBERS MESSAGES WINDOW
'use strict';
const https = require('https');
const WebSocket = require('ws');

const [port, room, members, messages, window] = process.argv.slice(2).map(Number);
const agent = new https.Agent({keepAlive: true, maxSockets: window});

function request(method, path, body, cookie) {
    return new Promise((resolve, reject) => {
        const data = JSON.stringify(body);
        const headers = {'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data)};
        if (cookie) headers.Cookie = cookie;
        const req = https.request({host: '127.0.0.1', port, method, path, headers, agent, rejectUnauthorized: false}, res => {
            let text = '';
            res.on('data', chunk => { text += chunk; });
            res.on('end', () => res.statusCode < 300 ? resolve(text) : reject(new Error(`${path}: ${res.statusCode} ${text}`)));
        });
        req.on('error', reject);
        req.end(data);
    });
}

async function logIn(userName) {
    const answer = JSON.parse(await request('POST', '/api/v1/login', {userName, password: 'bench-password'}));
    return 'TalmexUserSessionId=' + answer.userSessionId;
}

async function main() {
    const names = ['bench'];
    for (let i = 1; i < members; ++i) names.push('bench' + i);
    const cookies = [];
    for (const name of names) cookies.push(await logIn(name));

    const postedAt = new Map();
    const latencies = [];
    const expected = members * messages;
    let done;
    const allArrived = new Promise(resolve => { done = resolve; });
    await Promise.all(cookies.map(cookie => new Promise((resolve, reject) => {
        const socket = new WebSocket(`wss://127.0.0.1:${port}/api/v1/events`, {headers: {Cookie: cookie}, rejectUnauthorized: false});
        socket.on('open', resolve);
        socket.on('error', reject);
        socket.on('message', raw => {
            const now = process.hrtime.bigint();
            const event = JSON.parse(raw);
            if (event.type !== 'TextMessagesCreated') return;
            for (const message of event.data.messages) {
                const start = postedAt.get(message.text);
                if (start === undefined) continue;
                latencies.push(Number(now - start) / 1e6);
                if (latencies.length === expected) done();
            }
        });
    })));

    const path = `/api/v1/rooms/${room}/messages`;
    const begin = process.hrtime.bigint();
    let next = 0;
    async function poster() {
        while (next < messages) {
            const text = `fan-out ${next++} ` + 'x'.repeat(80);
            postedAt.set(text, process.hrtime.bigint());
            await request('POST', path, {content: text}, cookies[0]);
        }
    }
    await Promise.all(Array.from({length: window}, poster));
    const timeout = setTimeout(() => done(), 30000);
    await allArrived;
    clearTimeout(timeout);
    const seconds = Number(process.hrtime.bigint() - begin) / 1e9;
    latencies.sort((a, b) => a - b);
    const at = q => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(2);
    console.log(`websocket: ${members} members, ${messages} posts: ${latencies.length}/${expected} deliveries, ` +
                `${Math.round(latencies.length / seconds)} deliveries/s, latency p50 ${at(0.5)} ms p99 ${at(0.99)} ms`);
    process.exit(latencies.length === expected ? 0 : 1);
}
main().catch(error => { console.error(error); process.exit(1); });
