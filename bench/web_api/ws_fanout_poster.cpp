// The event-stream fan-out benchmark's poster: a binary-protocol client over
// TLS, as the desktop clients are, that logs in as "bench" and posts MESSAGES
// messages of 100 characters into ROOM with at most WINDOW unconfirmed. Each
// text begins "0|sequence|sendNs|", sendNs read from CLOCK_MONOTONIC just
// before the request is written, so that a receiver on the same machine can
// time the message from its post to its arrival. Exit code 0 when every post
// was confirmed.
//
// With "ping SECONDS" instead it times the binary road's answers while other
// load runs: one ping at a time, the next 10 ms after each answer, for
// SECONDS; then prints the count and p50/p99/max round trips in ms.
//
// Usage: ws_fanout_poster PORT ROOM MESSAGES WINDOW
//        ws_fanout_poster PORT ping SECONDS

#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "NetworkMessage.h"
#include "NetworkMessageType.h"

#include "serialization/DataFrame.h"
#include "session/ClientType.h"
#include "text_message/TextMessageProperties.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <ctime>

namespace csp = client_server_protocol;

namespace {

// The protocol version the poster announces in its HandshakeRequest.
constexpr int kPosterProtocolVersion = 21;
// Every post is padded with '.' to exactly this many characters. For example, the prefix
// "0|12|123456789012345|" has 21 characters and gets 79 dots.
constexpr int kPostLength = 100;

// Reads the same monotonic clock a receiver on this machine reads, so it can subtract a post's
// sendNs from its own reading. For example, tv_sec 5 and tv_nsec 250 give 5000000250.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Drives one TLS connection from the event loop: TLS, then handshake, then login, then either the
// windowed posting or the one-at-a-time ping loop. finish() ends the run.
class Poster : public QObject {
public:
    // pingSeconds > 0: pings instead of posts.
    Poster(qint64 roomId, int messages, int window, int pingSeconds = 0)
        : m_roomId(roomId), m_messages(messages), m_window(window), m_pingSeconds(pingSeconds)
    {
        // Accepts whatever certificate the local server presents, for example a self-signed one.
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(&m_socket, &QSslSocket::encrypted, this, [this] {
            // The handshake is serialized while m_isCompressionAllowed is still false, so it goes
            // out uncompressed. Only the messages sent after it may be compressed.
            send(csp::HandshakeRequest(csp::Request::nextRequestId(), kPosterProtocolVersion, HostPort(),
                                       csp::NetworkMessageType::allValues()));
            m_isCompressionAllowed = true;
        });
        connect(&m_socket, &QSslSocket::readyRead, this, &Poster::onReadyRead);
        // Before finish() this ends the run with exit code 1. After finish() the guard in finish()
        // makes it do nothing.
        connect(&m_socket, &QSslSocket::disconnected, this, [this] { finish("the server closed the connection"); });
    }

    void start(quint16 port) { m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port); }

private:
    void send(const csp::NetworkMessage& message)
    {
        // Writes without waiting for the bytes to leave the socket.
        m_socket.write(DataFrame(message.toByteArray(m_isCompressionAllowed)).toByteArray());
    }

    void finish(const char* failure)
    {
        // Only the first outcome counts, so a later disconnect cannot change the exit code.
        if (m_isFinished)
            return;
        m_isFinished = true;
        if (failure != nullptr)
            std::fprintf(stderr, "poster: %s\n", failure);
        // A null failure means success (exit 0). Any text is printed and gives exit 1.
        QCoreApplication::exit(failure == nullptr ? 0 : 1);
    }

    void onReadyRead()
    {
        m_inBuffer.append(m_socket.readAll());
        // Takes whole frames one by one. A partial frame stays in m_inBuffer until more bytes
        // arrive.
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(&m_inBuffer, csp::NetworkMessage::MaxFrameDataLength);
            if (frame.isNull())
                return;
            std::unique_ptr<csp::NetworkMessage> message(csp::NetworkMessage::createFromByteArray(frame.data()));
            // Frames that do not parse into a message are skipped.
            if (message)
                onMessage(*message);
        }
    }

    void onMessage(const csp::NetworkMessage& message)
    {
        switch (message.type().value()) {
        case csp::HandshakeResponse::kType:
            send(csp::LoginRequest(csp::Request::nextRequestId(), QStringLiteral("bench"), QStringLiteral("bench-password"),
                                   ClientType::LinuxDesktop, QString(), false));
            return;
        case csp::LoginResponse::kType:
            if (static_cast<const csp::LoginResponse&>(message).status() != LoginResponseStatus::Success)
                return finish("log-in refused");
            if (m_pingSeconds > 0) {
                // The ping deadline starts at login, not at connection.
                m_pingEndNs = monotonicNs() + qint64(m_pingSeconds) * 1000000000;
                ping();
                return;
            }
            postDue();
            return;
        case csp::PingResponse::kType:
            // Only one ping is outstanding at a time, so the single m_pingSentNs always belongs to
            // this answer.
            m_roundTripsNs.push_back(monotonicNs() - m_pingSentNs);
            if (monotonicNs() >= m_pingEndNs)
                return reportPings();
            // The next ping goes out 10 ms after this answer, not 10 ms after the previous send.
            QTimer::singleShot(10, this, &Poster::ping);
            return;
        case csp::CreateTextMessageResponse::kType:
            // A created message id of zero or below counts as a refusal and ends the run.
            if (static_cast<const csp::CreateTextMessageResponse&>(message).createdTextMessageId() <= 0)
                return finish("a post was refused");
            --m_unconfirmed;
            if (++m_confirmed == m_messages)
                return finish(nullptr);
            // Each confirmation frees one slot in the window, and postDue refills it.
            postDue();
            return;
        default:
            return;
        }
    }

    void ping()
    {
        m_pingSentNs = monotonicNs();
        // The request carries wall-clock milliseconds, but the round trip is timed with
        // m_pingSentNs.
        send(csp::PingRequest(csp::Request::nextRequestId(), QDateTime::currentMSecsSinceEpoch(), 0));
    }

    void reportPings()
    {
        std::sort(m_roundTripsNs.begin(), m_roundTripsNs.end());
        // Picks the sorted entry at index fraction*(n-1), rounded down, in ms. For example, n=101
        // gives indices 50, 99 and 100. Reached only after a push_back, so n is at least 1.
        const auto at = [this](double fraction) {
            return double(m_roundTripsNs.at(size_t(fraction * double(m_roundTripsNs.size() - 1)))) / 1e6;
        };
        std::printf("%zu pings, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", m_roundTripsNs.size(), at(0.5), at(0.99),
                    at(1.0));
        std::fflush(stdout);
        finish(nullptr);
    }

    void postDue()
    {
        // For example, with WINDOW 8 and MESSAGES 50, the first call sends 8 posts and each
        // confirmation sends one more until 50 have gone.
        while (m_sent < m_messages && m_unconfirmed < m_window) {
            // The sequence is m_sent, counted from 0. sendNs is read here, right before the
            // request is written.
            QString text = QStringLiteral("0|%1|%2|").arg(m_sent).arg(monotonicNs());
            text.append(QString(kPostLength - text.size(), QLatin1Char('.')));
            send(csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_roomId, 0, TextMessageType::Regular,
                                               TextMarkupType::TextPlain, text, m_emptyProperties));
            ++m_sent;
            ++m_unconfirmed;
        }
    }

    const qint64 m_roomId;
    const int m_messages;
    const int m_window;
    const int m_pingSeconds;
    qint64 m_pingEndNs = 0;
    qint64 m_pingSentNs = 0;
    std::vector<qint64> m_roundTripsNs;
    // Serialized once and reused for every post.
    const QByteArray m_emptyProperties = TextMessageProperties().toByteArray();
    QSslSocket m_socket;
    QByteArray m_inBuffer;
    bool m_isCompressionAllowed = false;
    bool m_isFinished = false;
    int m_sent = 0;
    int m_unconfirmed = 0;
    int m_confirmed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The ping form has four arguments: the program, PORT, "ping" and SECONDS.
    const bool isPing = args.size() == 4 && args.at(2) == QLatin1String("ping");
    if (args.size() != 5 && !isPing) {
        std::fprintf(stderr, "usage: ws_fanout_poster PORT ROOM MESSAGES WINDOW | ws_fanout_poster PORT ping SECONDS\n");
        return 2;
    }
    // In ping mode, room, count and window are 0 and postDue is never reached.
    Poster poster(isPing ? 0 : args.at(2).toLongLong(), isPing ? 0 : args.at(3).toInt(), isPing ? 0 : args.at(4).toInt(),
                  isPing ? args.at(3).toInt() : 0);
    poster.start(quint16(args.at(1).toUInt()));
    // The 120-second limit covers ping mode too, so SECONDS near it ends in a timeout.
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "poster: timed out\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}
