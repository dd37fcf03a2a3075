#include "ApplicationLogger.h"
#include "tcp_listener/SslSocketLogger.h"
#include "tcp_listener/TcpListener.h"

#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "tls_socket/TlsServerSocket.h"

#include "OpenSslTool.h"
#include "TestUtil.h"

#include <QRegularExpression>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Collects the sockets a listener hands over; the test owns them.
struct Receiver {
    explicit Receiver(TcpListener& listener)
    {
        QObject::connect(&listener, qOverload<QTcpSocket*>(&TcpListener::newConnection),
                         [this](QTcpSocket* socket) { sockets.emplace_back(socket); });
    }
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
};

bool waitForData(QIODevice& device, const QByteArray& expected, QByteArray& received)
{
    return test_support::waitUntil([&] {
        received += device.readAll();
        return received.contains(expected);
    });
}

TEST(TcpListenerTest, PlainListenerHandsOverPlainSockets)
{
    test_support::LogCapture log;
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    ASSERT_TRUE(listener.isListening());
    const quint16 port = listener.serverPort();
    ASSERT_NE(port, 0);
    // A log-in storm of every client at once finds room in the queue.
    EXPECT_EQ(listener.listenBacklogSize(), 1024);
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Starting listening on 127.0.0.1:0..."),
                           "Successfully bound to 127.0.0.1:" + QString::number(port)
                               + ". Waiting for incoming connections."}));

    Receiver receiver(listener);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(test_support::waitUntil([&] { return receiver.sockets.size() == 1; }));
    QTcpSocket* server = receiver.sockets.front().get();
    EXPECT_EQ(qobject_cast<TlsServerSocket*>(server), nullptr);
    EXPECT_EQ(server->parent(), nullptr);
    EXPECT_EQ(server->state(), QAbstractSocket::ConnectedState);
    // The listener keeps no queue of its own.
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_EQ(listener.nextPendingConnection(), nullptr);

    QByteArray received;
    client.write("ping");
    EXPECT_TRUE(waitForData(*server, "ping", received));
    server->write("pong");
    received.clear();
    EXPECT_TRUE(waitForData(client, "pong", received));
}

// Gives the tests the descriptor hand-over that the base class calls.
class DescriptorListener : public TcpListener {
public:
    using TcpListener::TcpListener;
    using TcpListener::incomingConnection;
};

TEST(TcpListenerTest, DropsDescriptorThatCannotBeAdopted)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const SslCertificate certificate = tls ? openssl_tool::selfSignedCertificate() : SslCertificate();
        DescriptorListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), certificate.certificate(),
                                    certificate.privateKey());
        Receiver receiver(listener);
        test_support::LogCapture log;
        listener.incomingConnection(-1);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot set socket descriptor:  -1 .")});
        EXPECT_TRUE(receiver.sockets.empty());
    }
}

namespace {

// A descriptor of an accepted connection whose client has already reset it.
int acceptedThenReset()
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(server, 1) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    const int accepted = ::accept(server, nullptr, nullptr);
    ::close(server);
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(client);
    pollfd entry{accepted, POLLIN, 0};
    ::poll(&entry, 1, 5000);
    return accepted;
}

} // namespace

// A client that connects and resets before the TLS listener takes its
// connection is an ordinary event any peer can repeat: an Info record,
// limited, not a fault of the server.
TEST(TcpListenerTest, ClientsThatResetBeforeTheirConnectionIsTakenAreLoggedAsOrdinaryAndLimited)
{
    ApplicationLogger* logger = ApplicationLogger::instance();
    const ApplicationLoggerSettings saved = logger->settings();
    ApplicationLoggerSettings quiet = saved;
    quiet.m_consoleOutputEnabled = false;
    quiet.m_fileOutputEnabled = false;
    logger->setSettings(quiet);
    const SslCertificate certificate = openssl_tool::selfSignedCertificate();
    auto listener = std::make_unique<DescriptorListener>(HostPort(QStringLiteral("127.0.0.1"), 0),
                                                         certificate.certificate(), certificate.privateKey());
    Receiver receiver(*listener);
    QList<LogEvent> records;
    QObject recordsContext;
    QObject::connect(
        logger, &ApplicationLogger::logEvent, &recordsContext,
        [&records](const LogEvent& event) { records.append(event); }, Qt::DirectConnection);
    for (int i = 0; i < 5; ++i) {
        const int descriptor = acceptedThenReset();
        ASSERT_GE(descriptor, 0);
        listener->incomingConnection(descriptor);
        // The descriptor is closed with the refused connection.
        EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
    }
    EXPECT_TRUE(receiver.sockets.empty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].m_level, LogLevel(LogLevel::Info));
    EXPECT_EQ(records[0].m_message, QStringLiteral("A client left before its connection was taken."));
    // The left-out ones are counted when the listener goes.
    listener.reset();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].m_message, QStringLiteral("4 more records like this one about TLS client (address unknown) were "
                                                   "left out: A client left before its connection was taken."));
    logger->setSettings(saved);
}

TEST(TcpListenerTest, HostNameIsResolvedNeverEveryInterface)
{
    TcpListener listener(HostPort(QStringLiteral("localhost"), 0), QSslCertificate(), QSslKey());
    ASSERT_TRUE(listener.isListening());
    EXPECT_TRUE(listener.serverAddress().isLoopback()) << listener.serverAddress().toString().toStdString();
    QTcpSocket client;
    client.connectToHost(QStringLiteral("localhost"), listener.serverPort());
    EXPECT_TRUE(client.waitForConnected(5000));
}

// The process runs out of descriptors: connections wait in the listen
// queue, one record says why, and once descriptors are free again the
// listener accepts the waiting connections and new ones without help.
TEST(TcpListenerTest, AcceptsAgainAfterRunningOutOfDescriptors)
{
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    Receiver receiver(listener);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for a few more descriptors than the process holds now.
    const int highest = [] {
        int fd = ::dup(0);
        ::close(fd);
        return fd;
    }();
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(highest + 8);
    ASSERT_LE(lowered.rlim_cur, saved.rlim_max);
    test_support::LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // Each accepted client takes two descriptors here (its own end and the
    // listener's): the limit is hit within a few.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    }
    const bool errorLogged = test_support::waitUntil([&] { return log.contains("Cannot accept connections on port"); });
    const size_t acceptedWhileShort = receiver.sockets.size();
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(errorLogged) << log.messages().join('\n').toStdString();
    EXPECT_LT(acceptedWhileShort, clients.size());

    // The clients that waited are accepted now, and a newcomer too. (A
    // client the shortage kept from making its own socket is left out.)
    clients.push_back(std::make_unique<QTcpSocket>());
    clients.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    const auto connectedClients = [&] {
        return size_t(std::count_if(clients.begin(), clients.end(), [](const auto& client) {
            return client->state() == QAbstractSocket::ConnectedState;
        }));
    };
    EXPECT_TRUE(test_support::waitUntil([&] { return receiver.sockets.size() == connectedClients(); }))
        << receiver.sockets.size() << " of " << connectedClients();
    EXPECT_GT(connectedClients(), acceptedWhileShort);
    EXPECT_EQ(clients.back()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(log.messages().filter(QStringLiteral("Cannot accept connections on port")).size(), 1);
}

namespace {

// The descriptor the next open gets.
int lowestFreeDescriptor()
{
    const int descriptor = ::dup(0);
    ::close(descriptor);
    return descriptor;
}

// Free descriptors below the given one.
int freeDescriptorsBelow(int descriptor)
{
    int count = 0;
    for (int i = 0; i < descriptor; ++i)
        count += ::fcntl(i, F_GETFD) < 0 ? 1 : 0;
    return count;
}

} // namespace

// A flood of queued connections: the listener stops accepting before the
// last kReservedDescriptors below the limit, whatever is still queued, so
// the process can still open that many files; once the limit is raised the
// waiting connections are taken.
TEST(TcpListenerTest, AcceptingStopsBeforeTheDescriptorReserveWhateverIsQueued)
{
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    Receiver receiver(listener);
    // The clients connect before the limit is lowered (their own descriptors
    // are taken already) and wait in the listen queue.
    constexpr int kQueued = 24;
    std::vector<int> clients;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.serverPort());
    for (int i = 0; i < kQueued; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_EQ(::connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for a few accepts beyond the reserve.
    constexpr int kRoom = 4;
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowestFreeDescriptor() + TcpListener::kReservedDescriptors + kRoom);
    // What the process may still open (a few may be taken already).
    const int room = freeDescriptorsBelow(int(lowered.rlim_cur)) - TcpListener::kReservedDescriptors;
    ASSERT_GT(room, 0);
    ASSERT_LT(room, kQueued);
    ASSERT_LE(lowered.rlim_cur, saved.rlim_max);
    test_support::LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const bool stopped = test_support::waitUntil([&] { return log.contains("Cannot accept connections on port"); });
    // The accepts that were due have run (a round is never cut short).
    test_support::waitUntil([] { return false; }, 300);
    const size_t acceptedWhileShort = receiver.sockets.size();
    // The reserve is whole: as many files open as it holds.
    std::vector<int> reserve;
    for (int i = 0; i < TcpListener::kReservedDescriptors; ++i) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            break;
        reserve.push_back(descriptor);
    }
    const size_t reserveOpened = reserve.size();
    for (const int descriptor : reserve)
        ::close(descriptor);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(stopped) << log.messages().join('\n').toStdString();
    EXPECT_EQ(reserveOpened, size_t(TcpListener::kReservedDescriptors));
    EXPECT_GE(acceptedWhileShort, size_t(1));
    EXPECT_LE(acceptedWhileShort, size_t(room));

    // The rest were left queued, not refused: they are taken now.
    EXPECT_TRUE(test_support::waitUntil([&] { return receiver.sockets.size() == size_t(kQueued); }))
        << receiver.sockets.size() << " of " << kQueued;
    for (const int client : clients)
        ::close(client);
}

// A listener that cannot listen says why and leaves the end to its owner,
// which ends in order (the process goes on here).
TEST(TcpListenerTest, ListenFailureIsLoggedAndLeavesTheListenerNotListening)
{
    struct Case {
        const char* name;
        QString host;
        bool occupyPort;
        const char* record;
    };
    const Case cases[] = {
        {"port in use", QStringLiteral("127.0.0.1"), true, "Cannot listen on 127.0.0.1:[0-9]+\\. Error from QTcpServer: .+"},
        {"unresolvable name", QStringLiteral("no-such-host.invalid"), false,
         "Cannot listen on no-such-host.invalid:0\\. Error from QTcpServer: .+"},
        {"empty host", QString(), false, "Cannot listen on :0\\. Error from QTcpServer: .+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TcpListener> first;
        quint16 port = 0;
        if (c.occupyPort) {
            first = std::make_unique<TcpListener>(HostPort(c.host, 0), QSslCertificate(), QSslKey());
            port = first->serverPort();
        }
        test_support::LogCapture log;
        const TcpListener second(HostPort(c.host, port), QSslCertificate(), QSslKey());
        EXPECT_FALSE(second.isListening());
        const QRegularExpression record(QString::fromLatin1(c.record));
        EXPECT_EQ(log.messages().filter(record).size(), 1) << log.messages().join('\n').toStdString();
    }
}

class TlsListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(certificate().isNull());
        listener = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0), certificate().certificate(),
                                                 certificate().privateKey());
        receiver = std::make_unique<Receiver>(*listener);
    }

    static const SslCertificate& certificate() { return openssl_tool::selfSignedCertificate(); }

    TlsServerSocket* serverSocket()
    {
        return receiver->sockets.empty() ? nullptr : qobject_cast<TlsServerSocket*>(receiver->sockets.front().get());
    }

    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<Receiver> receiver;
};

TEST_F(TlsListenerTest, HandshakeWithOpenSslClient)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"),
                 {"s_client", "-brief", "-connect", "127.0.0.1:" + QString::number(listener->serverPort())});
    ASSERT_TRUE(client.waitForStarted());
    client.write("hello from s_client\n");

    ASSERT_TRUE(test_support::waitUntil([&] { return serverSocket() != nullptr; }));
    TlsServerSocket* server = serverSocket();
    EXPECT_EQ(server->parent(), nullptr);
    QByteArray received;
    ASSERT_TRUE(waitForData(*server, "hello from s_client\n", received));
    EXPECT_TRUE(server->isEncrypted());

    server->write("hello from server\n");
    QByteArray clientOutput;
    EXPECT_TRUE(waitForData(client, "hello from server", clientOutput));
    client.closeWriteChannel();
    ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 10000));
    clientOutput += client.readAll();
    EXPECT_TRUE(clientOutput.contains("CONNECTION ESTABLISHED")) << clientOutput.toStdString();
}

TEST_F(TlsListenerTest, HandshakeWithQtClientAndLoggedErrors)
{
    QSslSocket client;
    new SslSocketLogger(&client);
    QList<QSslError> clientErrors;
    QObject::connect(&client, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
        clientErrors = errors;
        client.ignoreSslErrors();
    });
    test_support::LogCapture log;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());

    ASSERT_TRUE(test_support::waitUntil([&] {
        return client.isEncrypted() && serverSocket() && serverSocket()->isEncrypted();
    }));
    EXPECT_EQ(client.peerCertificate(), certificate().certificate());

    // The self-signed certificate is not trusted: the logger writes each
    // error in Qt's quoted form, and does not ignore it itself.
    ASSERT_FALSE(clientErrors.isEmpty());
    for (const QSslError& error : std::as_const(clientErrors)) {
        const QString record = "\"" + error.errorString() + "\"";
        EXPECT_TRUE(log.messages().contains(record)) << record.toStdString();
    }

    QByteArray received;
    client.write("ping");
    EXPECT_TRUE(waitForData(*serverSocket(), "ping", received));
    serverSocket()->write("pong");
    received.clear();
    EXPECT_TRUE(waitForData(client, "pong", received));
}

TEST_F(TlsListenerTest, UntrustingClientFailsHandshake)
{
    QSslSocket client;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(client.isEncrypted());
}

} // namespace
