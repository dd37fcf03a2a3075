// Client of the connection soak (bench/connection_soak.sh): opens COUNT TLS
// connections to 127.0.0.1:PORT from THREADS threads, at most INFLIGHT
// connecting at a time over all threads, sends one ping on each and waits for
// the answer (any frame), then keeps every connection idle for HOLD seconds,
// with one ping every 20 s so the server's 31.5 s time-out keeps them. With
// --login each connection instead shakes hands and logs in as its own user
// ("soak<i>", password "soak<i>", i from 0 to COUNT-1: made beforehand with
// connection_soak_server --make-users) and waits for the log-in's success.
// Prints "ready MILLIS" once all have their answer (MILLIS from the first
// connect to the last answer) and "failed N" for connections that broke
// before their answer; at the end "dropped N" for those lost afterwards.
// With --one-user every connection logs in as "soak0". With --close-after
// PINGS each connection, once it has its answer, sends PINGS pings and a FIN
// at once and reads nothing more (its kernel takes at most 4 KiB, set before
// it connects, and the socket takes no more than a byte of it): a client that
// closed its side and leaves its answers to the server's kernel.
// Its own main, not a Google Benchmark program.
// Usage: connection_soak_client PORT COUNT THREADS INFLIGHT HOLD [--login] [--one-user] [--close-after PINGS]
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "NetworkMessage.h"
#include "NetworkMessageType.h"
#include "serialization/DataFrame.h"
#include "session/ClientType.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include <sys/socket.h>
#include <memory>
#include <vector>

namespace {

std::atomic<int> g_answered{0};
std::atomic<int> g_failed{0};
std::atomic<int> g_dropped{0};
std::atomic<int> g_nextUser{0};
constexpr int kKeepAliveMillis = 20000;
// The receive window of a client that reads nothing after its close.
constexpr int kClosedClientWindow = 4096;
constexpr int kProtocolVersion = 21;

namespace csp = client_server_protocol;

QByteArray soakFrameOf(const csp::NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

const QByteArray& soakPingFrame()
{
    static const QByteArray ping =
        DataFrame(client_server_protocol::PingRequest(1, 1, 0).toByteArray(false)).toByteArray();
    return ping;
}

// Opens its share of the connections on its own thread, a few at a time.
class SoakDriver : public QObject {
public:
    SoakDriver(quint16 port, int count, int inflight, bool logsIn, bool isOneUser, int closeAfterPings)
        : m_port(port), m_left(count), m_inflight(inflight), m_logsIn(logsIn), m_isOneUser(isOneUser)
        , m_closeAfterPings(closeAfterPings)
    {
    }

    void start()
    {
        auto* keepAlive = new QTimer(this);
        connect(keepAlive, &QTimer::timeout, this, [this] {
            for (QSslSocket* socket : std::as_const(m_open))
                socket->write(soakPingFrame());
        });
        keepAlive->start(kKeepAliveMillis);
        for (int i = 0; i < m_inflight; ++i)
            openNext();
    }

private:
    void openNext()
    {
        if (m_left == 0)
            return;
        --m_left;
        auto* socket = new QSslSocket(this);
        // No roots to load for every socket: the peer is not verified.
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setCaCertificates({});
        socket->setSslConfiguration(configuration);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        const int user = !m_logsIn ? -1 : m_isOneUser ? 0 : g_nextUser++;
        if (m_closeAfterPings > 0) {
            // The kernel's window is fixed before the connection opens.
            socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kClosedClientWindow,
                         sizeof kClosedClientWindow);
        }
        connect(socket, &QSslSocket::encrypted, socket, [socket, user] {
            socket->write(user < 0 ? soakPingFrame()
                                   : soakFrameOf(csp::HandshakeRequest(csp::Request::nextRequestId(),
                                                                       kProtocolVersion, HostPort(),
                                                                       csp::NetworkMessageType::allValues())));
        });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, done, user] {
            buffer->append(socket->readAll());
            if (*done) {
                buffer->clear();
                return;
            }
            if (!(user < 0 ? !DataFrame::readFrom(buffer.get(), 1 << 20).isNull() : loggedIn(socket, buffer.get(), user)))
                return;
            *done = true;
            buffer->clear();
            buffer->squeeze();
            if (m_closeAfterPings > 0)
                closeAfterPings(socket);
            else
                m_open.append(socket);
            ++g_answered;
            openNext();
        });
        connect(socket, &QSslSocket::disconnected, socket, [this, socket, done] {
            if (*done) {
                m_open.removeOne(socket);
                ++g_dropped;
                return;
            }
            *done = true;
            ++g_failed;
            openNext();
        });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    // The pings and the FIN, then nothing more read.
    void closeAfterPings(QSslSocket* socket) const
    {
        // A buffer of one byte that nobody reads: the socket stops reading
        // from the kernel at the first record.
        socket->setReadBufferSize(1);
        disconnect(socket, &QSslSocket::readyRead, socket, nullptr);
        QByteArray pings;
        for (int i = 0; i < m_closeAfterPings; ++i)
            pings += soakPingFrame();
        socket->write(pings);
        socket->flush();
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    }

    // Answers the handshake with the log-in of user USER; true once the
    // log-in succeeded.
    static bool loggedIn(QSslSocket* socket, QByteArray* buffer, int user)
    {
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(buffer, csp::NetworkMessage::MaxFrameDataLength);
            if (frame.isNull())
                return false;
            std::unique_ptr<csp::NetworkMessage> message(csp::NetworkMessage::createFromByteArray(frame.data()));
            if (!message)
                continue;
            if (message->type().value() == csp::HandshakeResponse::kType) {
                const QString name = QStringLiteral("soak%1").arg(user);
                socket->write(soakFrameOf(csp::LoginRequest(csp::Request::nextRequestId(), name, name,
                                                            ClientType::LinuxDesktop, QString(), false)));
            } else if (message->type().value() == csp::LoginResponse::kType) {
                if (static_cast<const csp::LoginResponse&>(*message).status() == LoginResponseStatus::Success)
                    return true;
                socket->abort();
                return false;
            }
        }
    }

    quint16 m_port;
    int m_left;
    int m_inflight;
    bool m_logsIn;
    bool m_isOneUser;
    int m_closeAfterPings;
    QList<QSslSocket*> m_open;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool logsIn = args.removeAll(QStringLiteral("--login")) > 0;
    const bool isOneUser = args.removeAll(QStringLiteral("--one-user")) > 0;
    int closeAfterPings = 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--close-after")); at > 0 && at + 1 < args.size()) {
        closeAfterPings = args.at(at + 1).toInt();
        args.remove(at, 2);
    }
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: %s PORT COUNT THREADS INFLIGHT HOLD [--login] [--one-user] [--close-after PINGS]\n",
                     argv[0]);
        return 2;
    }
    const quint16 port = quint16(args[1].toUInt());
    const int count = args[2].toInt();
    const int threads = std::max(1, args[3].toInt());
    const int inflight = std::max(1, args[4].toInt() / threads);
    const int holdSeconds = args[5].toInt();

    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<QThread*> workers;
    for (int i = 0; i < threads; ++i) {
        auto* thread = new QThread();
        auto* driver = new SoakDriver(port, count / threads + (i < count % threads ? 1 : 0), inflight, logsIn, isOneUser,
                                      closeAfterPings);
        driver->moveToThread(thread);
        thread->start();
        QMetaObject::invokeMethod(driver, &SoakDriver::start, Qt::QueuedConnection);
        workers.push_back(thread);
    }
    while (g_answered + g_failed < count)
        QThread::msleep(5);
    std::printf("ready %lld\nfailed %d\n", qint64(elapsed.elapsed()), g_failed.load());
    std::fflush(stdout);
    QThread::sleep(holdSeconds);
    std::printf("dropped %d\n", g_dropped.load());
    std::fflush(stdout);
    std::_Exit(0);
}
