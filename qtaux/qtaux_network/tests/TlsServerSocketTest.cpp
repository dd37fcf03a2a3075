#include "ApplicationLogger.h"
#include "tcp_listener/TcpListener.h"
#include "tls_socket/SocketThreadMove.h"
#include "tls_socket/TlsServerSocket.h"

#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"

#include "OpenSslTool.h"
#include "TestUtil.h"
#include "TlsCloseClient.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <utility>

#include <openssl/crypto.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A TLS listener on 127.0.0.1 whose accepted sockets the test owns, with a
// way to count what each socket reports.
class TlsServerSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0),
                                                 openssl_tool::selfSignedCertificate().certificate(),
                                                 openssl_tool::selfSignedCertificate().privateKey());
        QObject::connect(listener.get(), &TcpListener::newConnection, [this](QTcpSocket* socket) {
            auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket);
            ASSERT_NE(tlsSocket, nullptr);
            QObject::connect(tlsSocket, &QAbstractSocket::errorOccurred,
                             [this](QAbstractSocket::SocketError error) { errors.append(error); });
            QObject::connect(tlsSocket, &QAbstractSocket::disconnected, [this] { ++disconnectedCount; });
            if (closesOnFirstBytes)
                QObject::connect(tlsSocket, &QIODevice::readyRead, tlsSocket, &QAbstractSocket::disconnectFromHost);
            sockets.emplace_back(tlsSocket);
        });
    }

    quint16 port() const { return listener->serverPort(); }

    TlsServerSocket* server() { return sockets.empty() ? nullptr : sockets.front().get(); }

    bool waitForServerSocket()
    {
        return test_support::waitUntil([this] { return server() != nullptr; });
    }

    // A Qt client that trusts the self-signed certificate it is shown.
    static void connectQtClient(QSslSocket& client, quint16 port)
    {
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    bool waitForEncrypted(QSslSocket& client)
    {
        return test_support::waitUntil(
            [&] { return client.isEncrypted() && server() != nullptr && server()->isEncrypted(); });
    }

    // A new connection for the next case of a table, nothing counted yet.
    bool connectAfresh(QSslSocket& client)
    {
        sockets.clear();
        errors.clear();
        disconnectedCount = 0;
        connectQtClient(client, port());
        return waitForEncrypted(client);
    }

    // For each way of a client's close right after its request (see
    // test_support::TlsCloseClient): the owner's whole answer reaches the client,
    // then the socket's close_notify.
    void expectRequestThenCloseClientsAnswered(const QByteArray& answer, int requestCount = 1);

    std::unique_ptr<TcpListener> listener;
    std::vector<std::unique_ptr<TlsServerSocket>> sockets;
    QList<QAbstractSocket::SocketError> errors;
    int disconnectedCount = 0;
    bool closesOnFirstBytes = false;
};

TEST_F(TlsServerSocketTest, LargeTransfersBothWaysWithBoundedReadBuffer)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    EXPECT_EQ(server()->protocolName(), QStringLiteral("TLSv1.3"));
    EXPECT_EQ(server()->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(server()->peerPort(), client.localPort());
    EXPECT_EQ(server()->localPort(), port());
    // The server reads no further ahead than its buffer allows.
    server()->setReadBufferSize(64 * 1024);

    const QByteArray up = randomBytes(6 * 1024 * 1024 + 11);
    const QByteArray down = randomBytes(5 * 1024 * 1024 + 7);
    qint64 reportedWritten = 0;
    QObject::connect(server(), &QIODevice::bytesWritten, [&](qint64 n) { reportedWritten += n; });
    client.write(up);
    ASSERT_EQ(server()->write(down), down.size());
    QByteArray receivedUp;
    QByteArray receivedDown;
    qint64 largestBacklog = 0;
    ASSERT_TRUE(test_support::waitUntil(
        [&] {
            largestBacklog = std::max(largestBacklog, server()->bytesAvailable());
            receivedUp += server()->read(7000);
            receivedDown += client.readAll();
            return receivedUp.size() >= up.size() && receivedDown.size() >= down.size();
        },
        60000));
    EXPECT_TRUE(receivedUp == up);
    EXPECT_TRUE(receivedDown == down);
    EXPECT_LE(largestBacklog, 64 * 1024 + 16 * 1024);
    EXPECT_TRUE(test_support::waitUntil([&] { return reportedWritten == down.size(); }));
    EXPECT_EQ(server()->bytesToWrite(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TlsServerSocketTest, PeekLinesAndDecryptedPeekLeaveTheBytesToRead)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    client.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(test_support::waitUntil([&] { return server()->bytesAvailable() == 27; }));
    EXPECT_EQ(server()->peekDecrypted(8), QByteArray("GET / HT"));
    EXPECT_EQ(server()->peek(3), QByteArray("GET"));
    EXPECT_EQ(server()->bytesAvailable(), 27);
    ASSERT_TRUE(server()->canReadLine());
    EXPECT_EQ(server()->readLine(), QByteArray("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(server()->readAll(), QByteArray("Host: x\r\n\r\n"));
    EXPECT_FALSE(server()->canReadLine());
}

TEST_F(TlsServerSocketTest, ClosingEndsTheConnectionOnBothSides)
{
    struct Case {
        const char* name;
        bool serverCloses;
    };
    for (const Case& c : {Case{"peer disconnects", false}, Case{"server disconnects", true}}) {
        SCOPED_TRACE(c.name);
        QSslSocket client;
        ASSERT_TRUE(connectAfresh(client));
        if (c.serverCloses) {
            server()->write("last words");
            server()->disconnectFromHost();
        } else {
            client.write("last words");
            client.disconnectFromHost();
            // What came before the peer's close waits to be served: the
            // connection ends when its owner is done.
            ASSERT_TRUE(test_support::waitUntil([&] {
                return client.state() == QAbstractSocket::UnconnectedState && server()->bytesAvailable() == 10;
            }));
            EXPECT_EQ(server()->state(), QAbstractSocket::ConnectedState);
            EXPECT_EQ(disconnectedCount, 0);
            server()->disconnectFromHost();
        }
        EXPECT_TRUE(test_support::waitUntil([&] {
            return disconnectedCount == 1 && client.state() == QAbstractSocket::UnconnectedState;
        }));
        EXPECT_EQ(server()->state(), QAbstractSocket::UnconnectedState);
        if (c.serverCloses)
            EXPECT_EQ(client.readAll(), QByteArray("last words"));
        else
            EXPECT_EQ(server()->read(4), QByteArray("last"));
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(server()->write("more"), -1);
        // Closing drops what was left to read.
        server()->close();
        EXPECT_EQ(server()->bytesAvailable(), 0);
    }
}

TEST_F(TlsServerSocketTest, WriteToVanishedPeerEndsTheConnectionQuietly)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    client.abort();
    // The first writes may still reach the kernel; sooner or later the peer's
    // reset shows, without a SIGPIPE ending the process.
    const QByteArray chunk = randomBytes(256 * 1024);
    EXPECT_TRUE(test_support::waitUntil([&] {
        if (server()->state() == QAbstractSocket::ConnectedState)
            server()->write(chunk);
        return disconnectedCount == 1;
    }));
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(server()->bytesToWrite(), 0);
}

TEST_F(TlsServerSocketTest, PeerThatReadsNothingIsDroppedAtTheOutputBound)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    // The client never reads: the kernel's buffers fill, then the socket's
    // own, up to its bound; the write beyond it fails and the connection
    // goes.
    const QByteArray chunk = randomBytes(1024 * 1024);
    qint64 accepted = 0;
    qint64 largestBacklog = 0;
    bool refused = false;
    for (int i = 0; i < 80 && !refused; ++i) {
        const qint64 n = server()->write(chunk);
        refused = n < 0;
        accepted += std::max<qint64>(n, 0);
        largestBacklog = std::max(largestBacklog, server()->bytesToWrite());
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(largestBacklog, TlsServerSocket::kMaxPendingOutput);
    EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
    EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::SocketResourceError});
    EXPECT_EQ(server()->bytesToWrite(), 0);
}

TEST_F(TlsServerSocketTest, GracefulCloseToAPeerThatReadsNothingEndsAtItsDeadline)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    // The client stops taking bytes once a little is buffered.
    client.setReadBufferSize(16 * 1024);
    // More than the kernel's buffers hold, then a graceful close: the
    // socket waits for the peer, but not for ever.
    server()->setCloseDrainTimeout(300);
    const QByteArray chunk = randomBytes(1024 * 1024);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(server()->write(chunk), chunk.size());
    ASSERT_GT(server()->bytesToWrite(), 0);
    server()->disconnectFromHost();
    EXPECT_EQ(server()->state(), QAbstractSocket::ClosingState);
    EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }, 10000));
    EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::SocketTimeoutError});
    EXPECT_EQ(server()->bytesToWrite(), 0);
}

TEST_F(TlsServerSocketTest, SlowReaderGetsTheWholeStreamInOrderWhileTheSentPartIsDropped)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    client.setReadBufferSize(64 * 1024);
    // The server writes on while the client reads along slowly, so the
    // socket drops the sent front of its buffer again and again: every byte
    // still arrives once and in order.
    QByteArray sent;
    QByteArray received;
    for (int i = 0; i < 96; ++i) {
        const QByteArray chunk = randomBytes(256 * 1024 + i);
        sent += chunk;
        ASSERT_EQ(server()->write(chunk), chunk.size());
        QCoreApplication::processEvents();
        received += client.read(32 * 1024);
    }
    ASSERT_TRUE(test_support::waitUntil(
        [&] {
            received += client.readAll();
            return received.size() >= sent.size();
        },
        60000));
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(server()->bytesToWrite(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TlsServerSocketTest, QueuedPiecesOfAllSizesArriveWholeAndInOrder)
{
    // Writes of every kind queue up behind a peer that takes nothing for a
    // while: big ones, runs of small ones, and shared pieces (a frame sent to
    // many sockets) that are queued without a copy. Once the peer reads, all
    // of it arrives in order, counted once, also when the socket was told to
    // close meanwhile.
    for (const bool closesWhilePending : {false, true}) {
        SCOPED_TRACE(closesWhilePending ? "closed while pending" : "left open");
        QSslSocket client;
        ASSERT_TRUE(connectAfresh(client));
        client.setReadBufferSize(16 * 1024);
        qint64 reportedWritten = 0;
        QObject::connect(server(), &QIODevice::bytesWritten, [&](qint64 n) { reportedWritten += n; });

        QByteArray sent;
        const auto write = [&](const QByteArray& bytes) {
            ASSERT_EQ(server()->write(bytes), bytes.size());
            sent += bytes;
        };
        // Until the kernel's buffers are full and the socket's own queue has
        // a few megabytes.
        const QByteArray big = randomBytes(1024 * 1024);
        for (int i = 0; i < 48 && server()->bytesToWrite() < 4 * big.size(); ++i)
            write(big);
        ASSERT_GE(server()->bytesToWrite(), 4 * big.size());
        const qint64 pendingBefore = server()->bytesToWrite();
        const QByteArray frame = randomBytes(700);
        const QByteArray large = randomBytes(40000);
        QList<QByteArray> pieces{frame, QByteArray(), large, frame, randomBytes(16384), frame};
        qint64 piecesSize = 0;
        for (const QByteArray& piece : pieces) {
            piecesSize += piece.size();
            sent += piece;
        }
        ASSERT_EQ(server()->writeShared(pieces), piecesSize);
        // The kernel may take more meanwhile (its buffers grow), never less
        // than nothing: what is counted exactly is the total, below.
        EXPECT_LE(server()->bytesToWrite(), pendingBefore + piecesSize);
        pieces.clear();
        // A large piece is held by the socket, not copied; small ones are
        // copied into the queue, as small writes are, rather than each held
        // as a piece that costs more than its bytes.
        EXPECT_FALSE(large.isDetached());
        EXPECT_TRUE(frame.isDetached());
        for (int i = 0; i < 3000; ++i)
            write(randomBytes(1 + i % 301));
        ASSERT_EQ(server()->writeShared({frame}), frame.size());
        sent += frame;
        write(randomBytes(16384 * 3 + 5));
        EXPECT_EQ(server()->writeShared({}), 0);
        if (closesWhilePending) {
            server()->disconnectFromHost();
            EXPECT_EQ(server()->state(), QAbstractSocket::ClosingState);
            EXPECT_EQ(server()->writeShared({frame}), -1);
        }

        client.setReadBufferSize(0);
        QByteArray received;
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                received += client.readAll();
                return received.size() >= sent.size() && reportedWritten == sent.size();
            },
            60000));
        EXPECT_TRUE(received == sent);
        EXPECT_EQ(server()->bytesToWrite(), 0);
        if (closesWhilePending)
            EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
        else
            EXPECT_EQ(server()->state(), QAbstractSocket::ConnectedState);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST(TlsServerContextTest, ListenerWithoutAUsableKeyServesNoConnection)
{
    test_support::LogCapture log;
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0),
                         openssl_tool::selfSignedCertificate().certificate(), QSslKey());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot set up TLS with the certificate and key")));
    int handedOver = 0;
    QObject::connect(&listener, &TcpListener::newConnection, [&](QTcpSocket* socket) {
        ++handedOver;
        delete socket;
    });
    // Never a plain connection instead: the peer is closed at once.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    EXPECT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(handedOver, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("Cannot set socket descriptor")));
}

// Forwards one client's bytes to the listener and back; told to, it passes
// on only the first bytes of the client's next chunk and then closes the
// server side, as a peer that goes in the middle of a record.
class CuttingRelay : public QTcpServer {
public:
    explicit CuttingRelay(quint16 serverPort)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this, serverPort] {
            m_client = nextPendingConnection();
            m_server = new QTcpSocket(this);
            m_server->connectToHost(QHostAddress::LocalHost, serverPort);
            connect(m_server, &QTcpSocket::readyRead, this, [this] { m_client->write(m_server->readAll()); });
            connect(m_client, &QTcpSocket::readyRead, this, [this] {
                const QByteArray bytes = m_client->readAll();
                if (m_cutAfter < 0) {
                    m_server->write(bytes);
                    return;
                }
                m_server->write(bytes.left(m_cutAfter));
                m_server->flush();
                m_server->disconnectFromHost();
                m_cutAfter = -1;
            });
        });
    }

    void cutNextChunkAfter(int bytes) { m_cutAfter = bytes; }

private:
    QTcpSocket* m_client = nullptr;
    QTcpSocket* m_server = nullptr;
    int m_cutAfter = -1;
};

TEST_F(TlsServerSocketTest, PeerClosingInTheMiddleOfADataRecord)
{
    CuttingRelay relay(port());
    QSslSocket client;
    connectQtClient(client, relay.serverPort());
    ASSERT_TRUE(waitForEncrypted(client));
    client.write("whole");
    ASSERT_TRUE(test_support::waitUntil([&] { return server()->bytesAvailable() == 5; }));
    relay.cutNextChunkAfter(10);
    client.write(QByteArray(1000, 'x'));
    ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
    EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::RemoteHostClosedError});
    // Only whole records count: what came before is readable, nothing of the cut one.
    EXPECT_EQ(server()->readAll(), QByteArray("whole"));
}

// A raw TCP peer of the TLS listener.
class RawPeerTest : public TlsServerSocketTest {
protected:
    void connectRaw()
    {
        raw.connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(raw.waitForConnected(5000));
        ASSERT_TRUE(waitForServerSocket());
    }

    QTcpSocket raw;
};

TEST_F(RawPeerTest, GarbageInsteadOfClientHelloFailsTheHandshake)
{
    test_support::LogCapture log;
    connectRaw();
    int readyReadCount = 0;
    QObject::connect(server(), &QIODevice::readyRead, [&] { ++readyReadCount; });
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
    EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::SslHandshakeFailedError});
    EXPECT_TRUE(server()->errorString().startsWith(QStringLiteral("TLS handshake failed: ")))
        << server()->errorString().toStdString();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Client 127.0.0.1:%1: ").arg(server()->peerPort())
                                        + server()->errorString()))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(server()->isEncrypted());
    EXPECT_EQ(readyReadCount, 0);
    EXPECT_TRUE(test_support::waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(TlsServerSocketTest, FailedHandshakesOfOneAddressShareItsRecordLimiter)
{
    ApplicationLogger* logger = ApplicationLogger::instance();
    ApplicationLoggerSettings settings = logger->settings();
    const bool consoleOutputEnabled = settings.m_consoleOutputEnabled;
    settings.m_consoleOutputEnabled = false;
    settings.m_fileOutputEnabled = false;
    logger->setSettings(settings);
    QList<LogEvent> records;
    const QMetaObject::Connection connection = QObject::connect(
        logger, &ApplicationLogger::logEvent, logger,
        [&records](const LogEvent& event) {
            if (event.m_message.contains(QStringLiteral("TLS")))
                records.append(event);
        },
        Qt::DirectConnection);
    // Five connections from each of two addresses, each with bytes that are
    // no ClientHello.
    const QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    for (const QString& address : addresses) {
        for (int i = 0; i < 5; ++i) {
            const int disconnectedBefore = disconnectedCount;
            QTcpSocket raw;
            ASSERT_TRUE(raw.bind(QHostAddress(address)));
            raw.connectToHost(QHostAddress::LocalHost, port());
            raw.write("GET / HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == disconnectedBefore + 1; }));
        }
    }
    // One record per address, with it, at the level of an ordinary event.
    ASSERT_EQ(records.size(), 2);
    for (qsizetype i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].m_level, LogLevel(LogLevel::Info));
        EXPECT_TRUE(records[i].m_message.startsWith(QStringLiteral("Client %1:").arg(addresses[i])))
            << records[i].m_message.toStdString();
        EXPECT_TRUE(records[i].m_message.contains(QStringLiteral(": TLS handshake failed: ")))
            << records[i].m_message.toStdString();
    }
    // When the listener goes, each address's left-out records are counted.
    sockets.clear();
    listener.reset();
    QObject::disconnect(connection);
    settings.m_consoleOutputEnabled = consoleOutputEnabled;
    logger->setSettings(settings);
    ASSERT_EQ(records.size(), 4);
    QStringList counts{records[2].m_message, records[3].m_message};
    counts.sort();
    for (qsizetype i = 0; i < counts.size(); ++i)
        EXPECT_TRUE(counts[i].startsWith(
            QStringLiteral("4 more records like this one about TLS client %1 were left out: Client %1:").arg(addresses[i])))
            << counts[i].toStdString();
}

TEST_F(RawPeerTest, PeerClosingMidRecord)
{
    // A ClientHello record that announces 512 bytes and brings 20.
    QByteArray partial = QByteArray::fromHex("1603010200010001fc0303");
    partial += QByteArray(9, 'x');
    connectRaw();
    raw.write(partial);
    ASSERT_TRUE(raw.waitForBytesWritten(5000));
    QThread::msleep(50);
    raw.disconnectFromHost();
    ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(server()->isEncrypted());
    EXPECT_EQ(server()->bytesAvailable(), 0);
}

TEST_F(RawPeerTest, PeerThatNeverFinishesTheHandshakeWaitsForItsOwner)
{
    connectRaw();
    raw.write(QByteArray::fromHex("1603010200010001fc0303"));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    // The socket neither decides nor reads: its owner's time-out does.
    EXPECT_EQ(server()->state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(server()->isEncrypted());
    EXPECT_EQ(server()->bytesAvailable(), 0);
    sockets.clear();
    EXPECT_TRUE(test_support::waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(RawPeerTest, BlockingWaitEndsAtItsTimeOutWhileThePeerDribblesHandshakeBytes)
{
    connectRaw();
    // A ClientHello record that announces 512 bytes, then its body a byte
    // at a time: every byte wakes the socket, none completes the hello.
    const int fd = int(raw.socketDescriptor());
    constexpr int kDribbledBytes = 400;
    std::atomic<bool> stop = false;
    std::atomic<int> sent = 0;
    std::thread peer([&] {
        const QByteArray head = QByteArray::fromHex("1603010200010001fc0303");
        ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        for (int i = 0; i < kDribbledBytes && !stop; ++i) {
            QThread::msleep(25);
            ::send(fd, "x", 1, MSG_NOSIGNAL);
            ++sent;
        }
    });
    EXPECT_FALSE(server()->waitForReadyRead(300));
    const int sentDuringTheWait = sent;
    stop = true;
    peer.join();
    // The wait ended while the peer still went on (all its bytes take 10 s).
    EXPECT_LT(sentDuringTheWait, kDribbledBytes);
    EXPECT_EQ(server()->state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(server()->isEncrypted());
}

struct OpenSslClientRun {
    int exitCode = -1;
    QByteArray output;
};

OpenSslClientRun runOpenSslClient(quint16 port, const QStringList& extraArgs, const QByteArray& input)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"), QStringList{"s_client", "-connect", "127.0.0.1:" + QString::number(port)}
                                                + extraArgs);
    OpenSslClientRun run;
    if (!client.waitForStarted())
        return run;
    client.write(input);
    client.closeWriteChannel();
    test_support::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 20000);
    run.output = client.readAll();
    run.exitCode = client.exitCode();
    return run;
}

TEST_F(TlsServerSocketTest, ProtocolVersionsGroupsAndSuitesTheServerAccepts)
{
    struct Case {
        const char* name;
        QStringList args;
        // What the client must report of the session; empty when refused.
        QList<QByteArray> negotiated;
    };
    // The client is allowed everything it can do, so that the refusal and
    // the choice are the server's.
    const QStringList anyCipher{"-cipher", "ALL:@SECLEVEL=0"};
    const Case cases[] = {
        {"TLS 1.1", QStringList{"-tls1_1"} + anyCipher, {}},
        {"TLS 1.2", {"-tls1_2"}, {"Protocol version: TLSv1.2"}},
        {"TLS 1.3", {"-tls1_3"}, {"Protocol version: TLSv1.3", "Server Temp Key: X25519"}},
        {"TLS 1.3 with P-256 only", {"-tls1_3", "-groups", "P-256"}, {"Server Temp Key: ECDH, prime256v1"}},
        {"TLS 1.3 with P-384 only", {"-tls1_3", "-groups", "P-384"}, {"Server Temp Key: ECDH, secp384r1"}},
        {"TLS 1.3 with ffdhe8192 only", {"-tls1_3", "-groups", "ffdhe8192"}, {}},
        {"TLS 1.3 with ffdhe2048 only", {"-tls1_3", "-groups", "ffdhe2048"}, {}},
        {"TLS 1.3 with P-521 only", {"-tls1_3", "-groups", "P-521"}, {}},
        {"TLS 1.2 static RSA only", QStringList{"-tls1_2", "-cipher", "AES128-SHA:AES256-GCM-SHA384:@SECLEVEL=0"}, {}},
        {"TLS 1.2 finite-field DHE only", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, {}},
        {"TLS 1.2 ECDHE with CBC only", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384"}, {}},
        // Static RSA and ChaCha20 first in the client's list: the server's
        // order picks AES-256-GCM.
        {"TLS 1.2 in the server's order",
         {"-tls1_2", "-cipher",
          "AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0"},
         {"Ciphersuite: ECDHE-RSA-AES256-GCM-SHA384"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sockets.clear();
        errors.clear();
        disconnectedCount = 0;
        const OpenSslClientRun run = runOpenSslClient(port(), QStringList{"-brief"} + c.args, "hello\n");
        ASSERT_TRUE(waitForServerSocket());
        if (!c.negotiated.isEmpty()) {
            EXPECT_TRUE(run.output.contains("CONNECTION ESTABLISHED")) << run.output.toStdString();
            for (const QByteArray& line : c.negotiated)
                EXPECT_TRUE(run.output.contains(line)) << run.output.toStdString();
            EXPECT_TRUE(test_support::waitUntil([&] { return server()->bytesAvailable() == 6; }));
            EXPECT_EQ(server()->readAll(), QByteArray("hello\n"));
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_FALSE(run.output.contains("CONNECTION ESTABLISHED")) << run.output.toStdString();
            ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
            EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::SslHandshakeFailedError});
            EXPECT_FALSE(server()->isEncrypted());
        }
    }
}

TEST_F(TlsServerSocketTest, BlockingWaitsDriveTheHandshakeReadsAndWrites)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"),
                 {"s_client", "-quiet", "-ign_eof", "-connect", "127.0.0.1:" + QString::number(port())});
    ASSERT_TRUE(client.waitForStarted());
    client.write("hello\n");
    ASSERT_TRUE(client.waitForBytesWritten(20000));
    // No event loop from here on, not even for taking the connection (one
    // would already run the handshake and read the bytes): the waits alone
    // move the socket.
    ASSERT_TRUE(listener->waitForNewConnection(20000));
    ASSERT_NE(server(), nullptr);
    EXPECT_FALSE(server()->isEncrypted());
    EXPECT_TRUE(server()->waitForReadyRead(20000));
    EXPECT_TRUE(server()->isEncrypted());
    EXPECT_EQ(server()->readAll(), QByteArray("hello\n"));
    ASSERT_EQ(server()->write(QByteArray(64 * 1024, 'z')), 64 * 1024);
    while (server()->bytesToWrite() > 0)
        ASSERT_TRUE(server()->waitForBytesWritten(20000));
    client.kill();
    client.waitForFinished();
    EXPECT_TRUE(server()->waitForDisconnected(20000));
    EXPECT_EQ(disconnectedCount, 1);
}

// A Python ssl client that sends one request ("request\n"; with a count
// above 1 that many, "request N\n", in one write) and closes its side at
// once (a close_notify in the same segment as the requests, or a FIN right
// after them; "none" keeps it open), then reads what the server answers
// until the server's own close. Optional: a receive buffer size set before
// connecting, and "wait", which reads a line from standard input before
// reading the answers.
// The requests of a client that closes right after them: "request\n", or
// "request 0\n" ... for several.
QByteArray requestLines(int count)
{
    if (count == 1)
        return "request\n";
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "request " + QByteArray::number(i) + '\n';
    return lines;
}

void TlsServerSocketTest::expectRequestThenCloseClientsAnswered(const QByteArray& answer, int requestCount)
{
    for (const char* mode : {"close_notify", "fin"}) {
        SCOPED_TRACE(mode);
        sockets.clear();
        errors.clear();
        disconnectedCount = 0;
        test_support::TlsCloseClient client;
        client.start(port(), requestLines(requestCount), QString::fromLatin1(mode));
        ASSERT_TRUE(waitForServerSocket());
        ASSERT_TRUE(client.waitForEnd());
        const QByteArray received = client.received();
        EXPECT_EQ(client.ending(), QByteArray("CLOSE_NOTIFY")) << client.errorOutput().toStdString();
        EXPECT_EQ(received.size(), answer.size());
        EXPECT_TRUE(received == answer) << received.left(100).toStdString() << "..." << received.right(100).toStdString();
        EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }));
        EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::RemoteHostClosedError});
    }
}

TEST_F(TlsServerSocketTest, PeerThatClosesRightAfterItsRequestIsAnsweredAndGetsACloseNotify)
{
    // The owner answers from the event loop, after the peer's close has
    // been read. It listens from the socket's birth, as a real owner does:
    // the handshake, the request and the close may all be read in the very
    // pass of the event loop that hands the socket over.
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            QMetaObject::invokeMethod(
                socket, [socket] { socket->write("answer to " + socket->readAll()); }, Qt::QueuedConnection);
        });
    });
    expectRequestThenCloseClientsAnswered("answer to request\n");
}

TEST_F(TlsServerSocketTest, PeerThatClosesRightAfterItsRequestGetsAnAnswerWrittenPieceByPieceWhole)
{
    // The owner writes the next piece of its answer whenever it hears that
    // the last one went, as a streaming writer does; each piece may reach
    // the kernel at once.
    constexpr int kPieces = 32;
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            socket->readAll();
            auto* piecesLeft = new int(kPieces);
            const auto writeNext = [socket, piecesLeft] {
                if (*piecesLeft > 0)
                    socket->write(QByteArray(4096, char('a' + --*piecesLeft % 26)));
            };
            QObject::connect(socket, &QIODevice::bytesWritten, socket, writeNext);
            QObject::connect(socket, &QObject::destroyed, [piecesLeft] { delete piecesLeft; });
            QMetaObject::invokeMethod(socket, writeNext, Qt::QueuedConnection);
        });
    });
    QByteArray answer;
    for (int i = kPieces - 1; i >= 0; --i)
        answer += QByteArray(4096, char('a' + i % 26));
    expectRequestThenCloseClientsAnswered(answer);
}

// Many requests in one write, then the peer's close: every one is answered
// before the socket's own close, whether its owner takes one request per
// pass of the event loop and answers it later (as the web reader does), or
// takes all at once and says it holds them until its answers are written
// (as the binary worker does). Once the first answers are written, the
// socket must neither count the rest as answered nor forget what it still
// holds unread.
TEST_F(TlsServerSocketTest, PeerThatClosesRightAfterManyRequestsGetsEveryAnswer)
{
    constexpr int kRequests = 300;
    enum class Owner { LinePerPass, HoldsUntilAnswered };
    for (const Owner owner : {Owner::LinePerPass, Owner::HoldsUntilAnswered}) {
        SCOPED_TRACE(int(owner));
        const QMetaObject::Connection connection = QObject::connect(
            listener.get(), &TcpListener::newConnection, listener.get(), [owner](QTcpSocket* socket) {
                auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket);
                if (owner == Owner::LinePerPass) {
                    // One line a pass, answered on the next one.
                    const auto readLine = [socket] {
                        if (!socket->canReadLine())
                            return;
                        const QByteArray line = socket->readLine();
                        QMetaObject::invokeMethod(
                            socket,
                            [socket, line] {
                                socket->write("answer to " + line);
                                if (socket->canReadLine())
                                    QMetaObject::invokeMethod(socket, [socket] { Q_EMIT socket->readyRead(); },
                                                              Qt::QueuedConnection);
                            },
                            Qt::QueuedConnection);
                    };
                    QObject::connect(socket, &QIODevice::readyRead, socket, readLine);
                    return;
                }
                tlsSocket->setOwnerHoldsInput(true);
                QObject::connect(socket, &QIODevice::readyRead, socket, [tlsSocket] {
                    // Each line answered on a pass of its own; the socket
                    // learns that all is answered only after the last.
                    auto lines = std::make_shared<QList<QByteArray>>();
                    while (tlsSocket->canReadLine())
                        lines->append(tlsSocket->readLine());
                    auto answerNext = std::make_shared<std::function<void()>>();
                    *answerNext = [tlsSocket, lines, answerNext] {
                        if (lines->isEmpty()) {
                            if (tlsSocket->isPeerClosed())
                                tlsSocket->setOwnerHoldsInput(false);
                            *answerNext = nullptr;
                            return;
                        }
                        tlsSocket->write("answer to " + lines->takeFirst());
                        QMetaObject::invokeMethod(tlsSocket, *answerNext, Qt::QueuedConnection);
                    };
                    QMetaObject::invokeMethod(tlsSocket, *answerNext, Qt::QueuedConnection);
                });
            });
        QByteArray answer;
        for (int i = 0; i < kRequests; ++i)
            answer += "answer to request " + QByteArray::number(i) + "\n";
        expectRequestThenCloseClientsAnswered(answer, kRequests);
        QObject::disconnect(connection);
    }
}

// An owner that still holds what the peer sent when the time for answering
// a closed peer is up: the socket closes with what was answered so far.
TEST_F(TlsServerSocketTest, OwnerStillHoldingInputIsCutShortAtThePeerCloseAnswerTime)
{
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket);
        tlsSocket->setPeerCloseAnswerTimeout(200);
        tlsSocket->setOwnerHoldsInput(true);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            if (socket->canReadLine())
                socket->write("answer to " + socket->readLine());
        });
    });
    test_support::TlsCloseClient client;
    client.start(port(), requestLines(3), QStringLiteral("fin"));
    ASSERT_TRUE(client.waitForEnd(10000));
    EXPECT_EQ(client.received(), QByteArray("answer to request 0\n"));
    EXPECT_EQ(client.ending(), QByteArray("CLOSE_NOTIFY"));
    EXPECT_EQ(errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::RemoteHostClosedError});
}

// An owner that does not say what it holds has taken the request of a peer
// that then closed, and is still making the answer when the time for
// answering the closed peer is up: the peer is reset, not told with a
// close_notify that the answer, of which nothing came, was whole.
TEST_F(TlsServerSocketTest, PeerWhoseAnswerIsNotBegunAtThePeerCloseAnswerTimeIsReset)
{
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        qobject_cast<TlsServerSocket*>(socket)->setPeerCloseAnswerTimeout(200);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    });
    test_support::TlsCloseClient client;
    client.start(port(), requestLines(1), QStringLiteral("fin"));
    ASSERT_TRUE(client.waitForEnd(10000));
    EXPECT_EQ(client.received(), QByteArray());
    EXPECT_EQ(client.ending(), QByteArray("ERROR [Errno 104] Connection reset by peer"));
}

// The peer's close read on one thread, the socket then moved to the thread
// that serves it (as a socket leaves its handshake thread), the time for
// answering the closed peer running: left to run, it runs out, and the
// socket ends, on the thread the socket moved to. Stopped there by what was
// queued for the socket before the move (which runs before anything there
// is armed again), it stops for good: nothing of the socket stays registered
// with the new thread's timers, and nothing fires there after the socket is
// gone (Qt alone would register the stopped timer again behind those
// events, to fire on a deleted object). The same holds for a socket moved
// the plain Qt way, bypassing moveSocketToThread: it suspends itself.
TEST_F(TlsServerSocketTest, PeerCloseTimeMovesWithTheSocketAndStopsForGoodOnItsNewThread)
{
    constexpr int kAnswerTimeoutMillis = 400;
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        qobject_cast<TlsServerSocket*>(socket)->setPeerCloseAnswerTimeout(kAnswerTimeoutMillis);
    });
    for (const auto& [isStoppedOnArrival, isPlainMove] :
         {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(isStoppedOnArrival ? "stopped on arrival" : "left to run");
        SCOPED_TRACE(isPlainMove ? "moved by QObject::moveToThread" : "moved by moveSocketToThread");
        sockets.clear();
        test_support::TlsCloseClient client;
        client.start(port(), requestLines(1), QStringLiteral("fin"), {.waitsBeforeReading = true});
        ASSERT_TRUE(waitForServerSocket());
        // The request is unread: the socket waits for its owner's answer.
        ASSERT_TRUE(test_support::waitUntil([&] { return server()->isPeerClosed(); }, 10000));
        TlsServerSocket* socket = sockets.front().release();
        sockets.clear();
        QThread thread;
        thread.start();
        std::atomic<int> endCount{0};
        std::atomic<QThread*> endThread{nullptr};
        QObject::connect(
            socket, &QAbstractSocket::disconnected, socket,
            [&endCount, &endThread] {
                ++endCount;
                endThread = QThread::currentThread();
            },
            Qt::DirectConnection);
        if (isStoppedOnArrival)
            QMetaObject::invokeMethod(socket, [socket] { socket->abortDroppingUntaken(); }, Qt::QueuedConnection);
        if (isPlainMove)
            socket->moveToThread(&thread);
        else
            moveSocketToThread(socket, &thread);
        // Once what was queued has run on the new thread: only what runs is
        // registered there.
        QMetaObject::invokeMethod(
            socket,
            [socket] {
                QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
                for (QTimer* timer : socket->findChildren<QTimer*>())
                    EXPECT_EQ(dispatcher->registeredTimers(timer).size(), timer->isActive() ? 1 : 0);
            },
            Qt::BlockingQueuedConnection);
        // Ended by the drop, or by its timer on the new thread.
        EXPECT_TRUE(test_support::waitUntil([&] { return endCount.load() == 1; }, 10000));
        EXPECT_EQ(endThread.load(), &thread);
        QMetaObject::invokeMethod(socket, [socket] { delete socket; }, Qt::BlockingQueuedConnection);
        // Well past the time the stopped timer was due at.
        QThread::msleep(3 * kAnswerTimeoutMillis);
        thread.quit();
        thread.wait();
        client.goOn();
        EXPECT_TRUE(client.waitForEnd(10000));
    }
}

// A peer dropped for taking nothing is reset: the kernel does not keep what
// the peer would never take (and the connection with it) after the close.
TEST_F(TlsServerSocketTest, PeerDroppedForTakingNothingIsReset)
{
    enum class Drop { GracefulCloseTimesOut, AbortDroppingUntaken, AbortWithNothingUntaken };
    for (const Drop drop : {Drop::GracefulCloseTimesOut, Drop::AbortDroppingUntaken, Drop::AbortWithNothingUntaken}) {
        SCOPED_TRACE(int(drop));
        sockets.clear();
        errors.clear();
        disconnectedCount = 0;
        test_support::TlsCloseClient client;
        // A small receive buffer: the kernel's part of the answer stays small.
        client.start(port(), requestLines(1), QStringLiteral("none"),
                     {.receiveBufferSize = 16384, .waitsBeforeReading = true});
        ASSERT_TRUE(waitForServerSocket());
        ASSERT_TRUE(test_support::waitUntil([&] { return server()->bytesAvailable() > 0; }, 10000));
        server()->readAll();
        const QByteArray answer = drop == Drop::AbortWithNothingUntaken ? QByteArray("short answer")
                                                                        : randomBytes(4 * 1024 * 1024);
        ASSERT_EQ(server()->write(answer), answer.size());
        if (drop == Drop::GracefulCloseTimesOut) {
            server()->setCloseDrainTimeout(200);
            server()->disconnectFromHost();
        } else {
            if (drop == Drop::AbortWithNothingUntaken) {
                // Wait until the client's kernel has taken it all.
                ASSERT_TRUE(test_support::waitUntil([&] { return server()->bytesToWrite() == 0; }));
                test_support::waitUntil([] { return false; }, 50);
            }
            server()->abortDroppingUntaken();
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }, 10000));
        client.goOn();
        ASSERT_TRUE(client.waitForEnd(10000));
        if (drop == Drop::AbortWithNothingUntaken) {
            EXPECT_EQ(client.received(), QByteArray("short answer"));
            EXPECT_EQ(client.ending(), QByteArray("CLOSE_NOTIFY"));
        } else {
            EXPECT_EQ(client.ending(), QByteArray("ERROR [Errno 104] Connection reset by peer"));
        }
    }
}

// A closed peer whose answers all went to the kernel, and which then resets
// the connection instead of taking them, ends the socket at once: the kernel
// will never send what it still counts as unacknowledged.
TEST_F(TlsServerSocketTest, PeerThatResetsWhileTheKernelHoldsItsAnswersEndsTheSocketAtOnce)
{
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [](QTcpSocket* socket) {
        qobject_cast<TlsServerSocket*>(socket)->setPeerCloseAnswerTimeout(120000);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            if (socket->canReadLine()) {
                socket->readLine();
                socket->write(QByteArray(256 * 1024, 'a'));
            }
        });
    });
    {
        test_support::TlsCloseClient client;
        // A small receive buffer: most of the answer stays in the server's
        // kernel.
        client.start(port(), requestLines(1), QStringLiteral("fin"),
                     {.receiveBufferSize = 16384, .waitsBeforeReading = true});
        ASSERT_TRUE(waitForServerSocket());
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return server()->isPeerClosed() && server()->bytesToWrite() == 0; },
            20000));
        EXPECT_EQ(disconnectedCount, 0);
        // The client ends with unread bytes: its kernel resets the connection.
    }
    EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }, 20000));
}

// The owner's own close (close() or disconnectFromHost()) once its answer
// has all gone to the kernel, before or after the peer's close: a peer that
// takes the answer gets it whole and then the socket's close_notify; one
// that takes nothing is reset at the peer-close answer time (after its
// close) or the close-drain time (before), not closed at once with the
// kernel left holding the answer for it.
TEST_F(TlsServerSocketTest, OwnerClosingLeavesNoAnswerToTheKernel)
{
    const QByteArray answer = randomBytes(256 * 1024);
    auto answered = std::make_shared<int>(0);
    QObject::connect(listener.get(), &TcpListener::newConnection, listener.get(), [answer, answered](QTcpSocket* socket) {
        // Time enough for the test to close before a closed peer's time runs
        // out on a busy machine; the close before the peer's may end sooner.
        qobject_cast<TlsServerSocket*>(socket)->setPeerCloseAnswerTimeout(3000);
        qobject_cast<TlsServerSocket*>(socket)->setCloseDrainTimeout(300);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, answer, answered] {
            if (socket->canReadLine()) {
                socket->readLine();
                socket->write(answer);
                ++*answered;
            }
        });
    });
    enum class Close { Close, DisconnectFromHost };
    for (const bool peerCloses : {true, false}) {
        for (const Close close : {Close::Close, Close::DisconnectFromHost}) {
            for (const bool takes : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "peer closes " << peerCloses << ", close " << int(close) << ", takes " << takes);
                sockets.clear();
                errors.clear();
                disconnectedCount = 0;
                // Counted from before the client starts: its request may be
                // answered as soon as its socket is there.
                *answered = 0;
                test_support::TlsCloseClient client;
                // A small receive buffer: most of the answer stays in the
                // server's kernel until the client reads.
                client.start(port(), requestLines(1), peerCloses ? QStringLiteral("fin") : QStringLiteral("none"),
                             {.receiveBufferSize = 16384, .waitsBeforeReading = !takes});
                ASSERT_TRUE(waitForServerSocket());
                ASSERT_TRUE(test_support::waitUntil(
                    [&] {
                        return *answered == 1 && server()->isPeerClosed() == peerCloses
                            && server()->bytesToWrite() == 0;
                    },
                    20000));
                if (close == Close::Close)
                    server()->close();
                else
                    server()->disconnectFromHost();
                if (!takes) {
                    EXPECT_EQ(disconnectedCount, 0);
                    if (peerCloses) {
                        // Closed for its owner while its end waits for the peer.
                        EXPECT_LT(server()->write("more"), 0);
                    }
                    ASSERT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }, 10000));
                    client.goOn();
                }
                ASSERT_TRUE(client.waitForEnd(10000));
                if (takes) {
                    EXPECT_TRUE(client.received() == answer) << client.received().size();
                    EXPECT_EQ(client.ending(), QByteArray("CLOSE_NOTIFY")) << client.errorOutput().toStdString();
                } else {
                    EXPECT_EQ(client.ending(), QByteArray("ERROR [Errno 104] Connection reset by peer"));
                }
                EXPECT_TRUE(test_support::waitUntil([&] { return disconnectedCount == 1; }, 10000));
            }
        }
    }
}

// The read buffer of a socket whose owner takes little at a time stays near
// the read limit (no growth by doubling, no bytes already read kept in
// front), and an idle socket holds no buffer at all.
TEST_F(TlsServerSocketTest, SmallWritesWaitingForAPeerThatReadsNothingTakeNoMoreRoomThanTheirBytes)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    // Writes of a WebSocket pong's size, gathered while the client takes
    // nothing: what waits is counted in bytes, and the room it takes is
    // about that (pieces grown on their own took twice their bytes).
    constexpr qint64 kWaiting = 4 * 1024 * 1024;
    const QByteArray pong = randomBytes(127);
    for (int i = 0; i < 1000000 && server()->bytesToWrite() < kWaiting; ++i)
        ASSERT_EQ(server()->write(pong), pong.size());
    ASSERT_GE(server()->bytesToWrite(), kWaiting);
    EXPECT_LE(server()->bufferedBytes(), server()->bytesToWrite() + server()->bytesToWrite() / 16 + 64 * 1024);
}

TEST_F(TlsServerSocketTest, ReadBufferStaysNearItsLimitWhileTheOwnerReadsLittleAtATime)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    constexpr qint64 kLimit = 1024 * 1024;
    server()->setReadBufferSize(kLimit);
    const QByteArray sent = randomBytes(8 * kLimit);
    client.write(sent);
    QByteArray received;
    qint64 largest = 0;
    ASSERT_TRUE(test_support::waitUntil(
        [&] {
            for (int i = 0; i < 4; ++i) {
                largest = std::max(largest, server()->bufferedBytes());
                received += server()->read(7 * 1024);
            }
            return received.size() == sent.size();
        },
        60000));
    EXPECT_TRUE(received == sent);
    EXPECT_GT(largest, kLimit / 2);
    EXPECT_LE(largest, kLimit + 16 * 1024);
    EXPECT_EQ(server()->bufferedBytes(), 0);
}

TEST_F(TlsServerSocketTest, ReturningClientResumesItsSession)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString session = dir.filePath(QStringLiteral("session.pem"));
    // The server ends each connection, after its tickets, when the client
    // has spoken.
    closesOnFirstBytes = true;
    const OpenSslClientRun first = runOpenSslClient(port(), {"-sess_out", session, "-ign_eof"}, "hello\n");
    EXPECT_TRUE(first.output.contains("New, TLSv1.3")) << first.output.toStdString();
    const OpenSslClientRun second = runOpenSslClient(port(), {"-sess_in", session, "-ign_eof"}, "hello\n");
    EXPECT_TRUE(second.output.contains("Reused, TLSv1.3")) << second.output.toStdString();
}

TEST_F(TlsServerSocketTest, SocketMovedToAnotherThreadCarriesOn)
{
    QSslSocket client;
    connectQtClient(client, port());
    ASSERT_TRUE(waitForEncrypted(client));
    QThread thread;
    // Its TLS state goes before the thread is reported finished, as in the
    // server's socket threads: the process may end right after the wait.
    QObject::connect(
        &thread, &QThread::finished, &thread,
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            OPENSSL_thread_stop();
        },
        Qt::DirectConnection);
    thread.start();
    TlsServerSocket* socket = sockets.front().release();
    moveSocketToThread(socket, &thread);
    // Echoes in its new thread.
    QMetaObject::invokeMethod(socket, [socket] {
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    });
    std::atomic<bool> isDeleted = false;
    QObject::connect(socket, &QObject::destroyed, [&isDeleted] { isDeleted = true; });
    client.write("echo me");
    QByteArray echoed;
    EXPECT_TRUE(test_support::waitUntil([&] {
        echoed += client.readAll();
        return echoed == "echo me";
    }));
    client.disconnectFromHost();
    EXPECT_TRUE(test_support::waitUntil([&] { return isDeleted.load(); }));
    thread.quit();
    thread.wait();
}

} // namespace
