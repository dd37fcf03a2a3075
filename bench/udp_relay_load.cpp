// Load side of the UDP relay load: TALKERS clients on loopback UDP sockets,
// each sending one encrypted audio frame of FRAME_BYTES every INTERVAL_MS to
// the relay and counting what the relay sends it. After a warm-up it measures
// for SECONDS: frames sent, datagrams relayed (received by the listeners) per
// second, and the relay process's CPU time (its threads' run time from
// /proc) per relayed datagram. Every 1000th datagram is decrypted and checked.
// Driven by bench/udp_relay_bench.sh; its own main, not a Google Benchmark
// program. With UDP_RELAY_SESSIONS set to a file of lines "USER_ID
// SESSION_ID_HEX KEY_HEX" (bench/udp_relay_live_bench.sh), the talkers use
// those sessions, logged in on a real server, instead of the derived ones.
// Usage: udp_relay_load PORT RELAY_PID TALKERS SECONDS INTERVAL_MS [FRAME_BYTES]
#include "aes_crypt/AesCrypt.h"
#include "impl/UdpAudioDatagram.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "udp_relay_bench_sessions.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace relay_format = udp_datagram_processor_impl::udp_audio_datagram;
using Clock = std::chrono::steady_clock;

// Nanoseconds the process's threads have run, from each task's schedstat.
qint64 processRunNanos(qint64 pid)
{
    // Each entry in /proc/PID/task is one thread, and the first space-separated field of its
    // schedstat is read. A file that cannot be opened adds nothing, so a pid that no longer exists
    // yields 0. A thread that ends between two readings takes its time out of the difference.
    qint64 total = 0;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(taskDir + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Holds one talker. The hash goes in front of every encrypted frame through clientDatagram. The
// plain session message is built once and encrypted anew for every send. fd stays -1 until
// socket() is called.
struct LoadClient {
    int fd = -1;
    QByteArray key;
    QByteArray hash;
    QByteArray sessionId;
    QByteArray plainFrame;
    AesCrypt crypt;
};

// Running totals over the whole run, warm-up included. main snapshots them when measuring starts
// and reports differences for sent and received. checked and badChecks are reported as totals.
struct Counters {
    qint64 sent = 0;
    qint64 received = 0;
    qint64 checked = 0;
    qint64 badChecks = 0;
};

// A relayed datagram passes when it decrypts with this listener's own key into a session message
// carrying this listener's session id, and that message parses as an AudioFrameEvent whose frame
// equals the one every talker sends. Any failing step returns false. Because all talkers send the
// same frame, the check cannot tell which talker a frame came from.
bool checkRelayed(LoadClient& client, const QByteArray& datagram, const QByteArray& frame)
{
    QByteArray sessionId;
    QByteArray messageBytes;
    if (!relay_format::readSessionMessage(client.crypt.decrypt(datagram, client.key), &sessionId, &messageBytes)
        || sessionId != client.sessionId)
        return false;
    // unique_ptr owns the parsed message. A null result makes the check fail.
    const std::unique_ptr<client_server_protocol::NetworkMessage> message(
        client_server_protocol::NetworkMessage::createFromByteArray(messageBytes));
    return message && message->type() == client_server_protocol::AudioFrameEvent::kType
        && static_cast<const client_server_protocol::AudioFrameEvent&>(*message).serializedAudioFrame() == frame;
}

// Reads everything waiting on the client's socket, in batches.
void drain(LoadClient& client, const QByteArray& frame, Counters* counters)
{
    // Allows up to 64 datagrams per recvmmsg call, each in a 2048-byte buffer. The buffers are
    // static, so their 128 KiB are not on the stack. Every client reuses them, since each batch is
    // fully read before the next call.
    constexpr int kBatch = 64;
    constexpr int kMaxDatagram = 2048;
    static char buffers[kBatch][kMaxDatagram];
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    for (;;) {
        // recvmmsg writes into the headers (msg_len, flags), so they are rebuilt before every
        // call.
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers[i], kMaxDatagram};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // With MSG_DONTWAIT, the call returns -1 at once when nothing is waiting, which ends the
        // drain. The loop repeats as long as datagrams keep arriving.
        const int count = recvmmsg(client.fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            return;
        for (int i = 0; i < count; ++i) {
            // Every 1000th datagram across all clients is checked, not per client. With 49
            // listeners per frame, a check happens about every 20 rounds.
            if (++counters->received % 1000 == 0) {
                ++counters->checked;
                if (!checkRelayed(client, QByteArray(buffers[i], int(messages[i].msg_len)), frame))
                    ++counters->badChecks;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: udp_relay_load PORT RELAY_PID TALKERS SECONDS INTERVAL_MS [FRAME_BYTES]\n");
        return 2;
    }
    const quint16 port = quint16(QByteArray(argv[1]).toUInt());
    const qint64 relayPid = QByteArray(argv[2]).toLongLong();
    const int talkers = QByteArray(argv[3]).toInt();
    const double seconds = QByteArray(argv[4]).toDouble();
    const double intervalMs = QByteArray(argv[5]).toDouble();
    const int frameBytes = argc > 6 ? QByteArray(argv[6]).toInt() : 160;
    // Frames are sent and received during the first second but not counted, so start-up effects
    // stay out of the figures.
    const auto warmUp = std::chrono::seconds(1);

    // All talkers send the same FRAME_BYTES of identical bytes, which lets checkRelayed compare
    // any relayed frame with this one. The command is serialized once; only the encryption runs
    // per send.
    const QByteArray frame(frameBytes, '\x5a');
    const QByteArray command = client_server_protocol::TransmitAudioFrameCommand(frame).toByteArray(false);
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_port = htons(port);
    relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Line i of the file serves talker i. Extra lines are ignored; too few lines fail at once.
    // trimmed() drops a trailing newline so it does not become an empty session.
    QList<QByteArray> liveSessions;
    if (qEnvironmentVariableIsSet("UDP_RELAY_SESSIONS")) {
        QFile file(qEnvironmentVariable("UDP_RELAY_SESSIONS"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the sessions file\n");
            return 1;
        }
        liveSessions = file.readAll().trimmed().split('\n');
        if (liveSessions.size() < talkers) {
            std::fprintf(stderr, "the sessions file has %lld sessions\n", qint64(liveSessions.size()));
            return 1;
        }
    }
    std::vector<std::unique_ptr<LoadClient>> clients;
    std::vector<pollfd> pollFds;
    for (int talker = 0; talker < talkers; ++talker) {
        auto client = std::make_unique<LoadClient>();
        client->crypt.setPaddingEnabled(false);
        if (liveSessions.isEmpty()) {
            client->key = udp_relay_bench::udpCryptKey(talker);
            client->sessionId = udp_relay_bench::userSessionId(talker);
        } else {
            // Field 0, the user id, is not needed here. value() returns an empty array for a
            // missing field, so a short line leaves the session id or key empty.
            const QList<QByteArray> fields = liveSessions[talker].split(' ');
            client->sessionId = QByteArray::fromHex(fields.value(1));
            client->key = QByteArray::fromHex(fields.value(2));
        }
        // Both kinds of session get their hash from the same csp::userSessionIdHash that
        // udp_relay_bench::userSessionIdHash calls for derived sessions.
        client->hash = client_server_protocol::userSessionIdHash(client->sessionId);
        client->plainFrame = relay_format::sessionMessage(client->sessionId, command);
        client->fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // Sets an 8 MiB receive buffer per socket, so datagrams from TALKERS-1 talkers can pile up
        // between polls. SO_RCVBUFFORCE may exceed the system limit but needs CAP_NET_ADMIN.
        // Without that privilege the call fails, and SO_RCVBUF asks for the same size, which the
        // kernel caps at its maximum.
        const int bufferBytes = 8 * 1024 * 1024;
        if (setsockopt(client->fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            setsockopt(client->fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        // Port 0 in the zeroed address lets the kernel pick a free loopback port. Binding before
        // the first send gives each talker a fixed source port.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(client->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            return 1;
        }
        pollFds.push_back({client->fd, POLLIN, 0});
        clients.push_back(std::move(client));
    }

    Counters counters;
    Counters atStart;
    qint64 relayNanosAtStart = 0;
    // INTERVAL_MS may be fractional; 0.5 becomes half a millisecond in the clock's own ticks.
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(intervalMs));
    const Clock::time_point begin = Clock::now();
    const Clock::time_point measureFrom = begin + warmUp;
    const Clock::time_point measureUntil =
        measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    bool measuring = false;
    Clock::time_point nextRound = begin;
    // A single loop both sends and receives. When a round is due, it sends one frame per talker,
    // then polls all sockets until the next round and drains those with data. The loop ends one
    // warm-up plus SECONDS after begin.
    for (Clock::time_point now = begin; now < measureUntil; now = Clock::now()) {
        // Taken on the first pass after the warm-up. Counts and relay CPU time from before this
        // point are subtracted later.
        if (!measuring && now >= measureFrom) {
            measuring = true;
            atStart = counters;
            relayNanosAtStart = processRunNanos(relayPid);
        }
        if (now >= nextRound) {
            for (auto& client : clients) {
                const QByteArray datagram =
                    relay_format::clientDatagram(client->hash, client->crypt.encrypt(client->plainFrame, client->key));
                // Only a send that hands the whole datagram to the kernel is counted. A failure,
                // such as EAGAIN on the full nonblocking socket, is skipped without a retry.
                if (sendto(client->fd, datagram.constData(), size_t(datagram.size()), 0,
                           reinterpret_cast<const sockaddr*>(&relay), sizeof relay)
                    == datagram.size())
                    ++counters.sent;
            }
            nextRound += interval;
            // A load that cannot keep the pace sends as fast as it can,
            // without bursts to catch up.
            if (nextRound < now)
                nextRound = now;
        }
        // Waits until the next round, rounded down to microseconds, and clamps to 0 when the round
        // is already due, so ppoll just checks the sockets. A round due in 1.2345 ms gives a
        // 1,234,000 ns timeout.
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(nextRound - Clock::now());
        const timespec timeout{0, std::max<long>(0, long(wait.count()) * 1000)};
        // A timeout or error skips the drain. pollFds[i] belongs to clients[i] because both were
        // appended in the same order.
        if (ppoll(pollFds.data(), pollFds.size(), &timeout, nullptr) > 0) {
            for (std::size_t i = 0; i < pollFds.size(); ++i)
                if (pollFds[i].revents & POLLIN)
                    drain(*clients[i], frame, &counters);
        }
    }
    const qint64 relayNanos = processRunNanos(relayPid) - relayNanosAtStart;
    const qint64 sent = counters.sent - atStart.sent;
    const qint64 received = counters.received - atStart.received;
    std::printf("talkers=%d interval=%.2f ms frame=%d bytes, measured %.1f s\n", talkers, intervalMs, frameBytes,
                seconds);
    std::printf("frames sent:        %10.0f /s\n", double(sent) / seconds);
    // Each frame sent should reach every other talker once, so the expected count is sent ×
    // (TALKERS − 1). With 50 talkers, 10,000 frames sent should give 490,000 datagrams. The
    // percentage stays 0 when nothing was sent.
    std::printf("datagrams relayed:  %10.0f /s (%.1f%% of the %lld expected with %d listeners each)\n",
                double(received) / seconds, sent ? 100.0 * double(received) / double(sent * (talkers - 1)) : 0.0,
                sent * (talkers - 1), talkers - 1);
    // Relay CPU time divided by the window: 0.5 s of CPU in 2 s prints 25%. Values above 100% mean
    // several relay threads ran at once.
    std::printf("relay CPU:          %10.1f %% of one core\n", 100.0 * double(relayNanos) / (seconds * 1e9));
    // 0.49 s of relay CPU for 490,000 relayed datagrams prints 1.00 us per datagram.
    std::printf("relay CPU per relayed datagram: %.2f us; per frame received: %.2f us\n",
                received ? double(relayNanos) / double(received) / 1000.0 : 0.0,
                sent ? double(relayNanos) / double(sent) / 1000.0 : 0.0);
    std::printf("checked %lld relayed datagrams, %lld wrong\n", counters.checked, counters.badChecks);
    for (auto& client : clients)
        close(client->fd);
    // The exit status depends only on the spot checks. It is 0 when no checked datagram was wrong,
    // including when too few were received for any check.
    return counters.badChecks == 0 ? 0 : 1;
}
