#include "ConnectionTestSupport.h"

#include "TestUtil.h"
#include "messages/AttachmentTransferMessages.h"
#include "misc/OutputBudget.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "serialization/DataFrame.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"
#include "tcp_connection_impl/TcpSocketWorker.h"
#include "tcp_connection_impl/TcpSocketWorkerThread.h"
#include "tcp_listener/TcpListener.h"
#include "tls_socket/SocketThreadMove.h"
#include "tls_socket/TlsServerSocket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QSslSocket>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using client_server_protocol::HandshakeRequest;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::PingRequest;
using client_server_protocol::PingResponse;
using client_server_protocol::UdpCryptKeyChangedEvent;
using connection_test::ConnectionServer;
using connection_test::TestClient;

namespace {

PingRequest pingRequest(qint32 requestId)
{
    return PingRequest(requestId, 1000 + requestId, qint16(requestId));
}

qint32 requestIdOf(const client_server_protocol::NetworkMessage& message)
{
    return static_cast<const client_server_protocol::Request&>(message).requestId();
}

// The first 16-bit word of a frame's data: the compression mark or the type.
quint16 firstWordOf(const QByteArray& frameData)
{
    return qFromLittleEndian<quint16>(frameData.constData());
}

// Bytes no compression makes smaller.
QByteArray incompressibleBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) ^ (i >> 8));
    return bytes;
}

// Advances the clock a ping time-out at a time (the last bytes the kernel
// took from a connection that takes nothing may start its time-out afresh)
// until the connection is gone; whether it went.
bool isGoneAfterPingTimeouts(connection_test::FakeClock& clock, TcpConnection* connection)
{
    const QPointer<TcpConnection> pointer(connection);
    const QDeadlineTimer deadline(20000);
    while (!pointer.isNull() && !deadline.hasExpired()) {
        clock.advance(tcp_connection_impl::TcpSocketWorker::kPingTimeoutMillis);
        test_support::waitUntil([&] { return pointer.isNull(); }, 200);
    }
    return pointer.isNull();
}

class TcpConnectionTest : public ::testing::Test {
protected:
    ConnectionServer m_server;
};

} // namespace

TEST_F(TcpConnectionTest, FramesReachTheMainThreadWithTheirConnectionInOrder)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->id().size(), 16);
    EXPECT_EQ(connection->clientProtocolVersion(), -1);
    EXPECT_EQ(connection->peerAddress().toString(), QStringLiteral("127.0.0.1"));

    // Two frames in one segment, then one frame split over many writes.
    client->sendRaw(DataFrame(pingRequest(1).toByteArray(false)).toByteArray()
                    + DataFrame(pingRequest(2).toByteArray(false)).toByteArray());
    ASSERT_TRUE(m_server.waitForReceived(2));
    const QByteArray third = DataFrame(pingRequest(3).toByteArray(false)).toByteArray();
    for (qsizetype i = 0; i < third.size(); i += 5) {
        client->sendRaw(third.mid(i, 5));
        test_support::waitUntil([] { return false; }, 5);
        if (i + 5 < third.size()) {
            EXPECT_EQ(m_server.received().size(), 2);
        }
    }
    ASSERT_TRUE(m_server.waitForReceived(3));

    ASSERT_EQ(m_server.received().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_server.received()[i].message->type(), NetworkMessageType::PingRequest);
        EXPECT_EQ(requestIdOf(*m_server.received()[i].message), i + 1);
        EXPECT_EQ(m_server.received()[i].connection.data(), connection);
    }
}

TEST_F(TcpConnectionTest, BrokenFramesAreSkippedAndTheConnectionKept)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    test_support::LogCapture log;

    // A frame announcing 8,388,609 bytes of data, then an undecodable frame,
    // then a good one.
    QByteArray oversized = DataFrame::signature();
    char header[8];
    qToLittleEndian<qint32>(0x800001, header);
    qToLittleEndian<qint32>(0, header + 4);
    oversized.append(header, 8);
    oversized.append(QByteArray(100, 'x'));
    client->sendRaw(oversized + DataFrame(QByteArray("\xff\xff", 2)).toByteArray()
                    + DataFrame(pingRequest(7).toByteArray(false)).toByteArray());

    ASSERT_TRUE(m_server.waitForReceived(1));
    EXPECT_EQ(requestIdOf(*m_server.received()[0].message), 7);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid dataLength:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create NetworkMessage from DataFrame.")));
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TcpConnectionTest, CompressionFollowsTheHandshakesTypeList)
{
    // Compressible, and its arguments well beyond the threshold.
    const UdpCryptKeyChangedEvent event(QByteArray(2000, 'k'));
    const qint16 mark = qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    const struct {
        QList<qint16> types;
        bool isCompressed;
    } cases[] = {
        {{1, 2, 3, mark}, true},
        {{1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        TcpConnection* connection = nullptr;
        std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
        const int before = int(m_server.received().size());
        client->sendMessage(HandshakeRequest(1, 21, HostPort(), c.types));
        ASSERT_TRUE(m_server.waitForReceived(before + 1));
        // Answered from the handshake's own emission, as a handler would.
        connection->sendToClient(event);
        ASSERT_TRUE(client->waitForFrames(1));
        EXPECT_EQ(firstWordOf(client->frames()[0]) == quint16(mark), c.isCompressed);
        ASSERT_EQ(client->messages()[0]->type(), NetworkMessageType::UdpCryptKeyChangedEvent);
        EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*client->messages()[0]).udpCryptKey(), event.udpCryptKey());
    }
}

TEST_F(TcpConnectionTest, PingTimeoutClosesASilentConnectionOnly)
{
    connection_test::FakeClock clock;
    TcpConnection* silentConnection = nullptr;
    std::unique_ptr<TestClient> silent = m_server.connectClient(&silentConnection);
    TcpConnection* talkingConnection = nullptr;
    std::unique_ptr<TestClient> talking = m_server.connectClient(&talkingConnection);
    QPointer<TcpConnection> silentPointer(silentConnection);
    test_support::LogCapture log;
    // The clock moves only once both workers are running and have read
    // something: a worker starts on its own thread some time after its
    // connection exists, and counts from its start.
    silent->sendMessage(pingRequest(1));
    talking->sendMessage(pingRequest(2));
    ASSERT_TRUE(m_server.waitForReceived(2));

    // 30 s, a frame of the talking client (read before the clock moves on),
    // 30 s again: the silent one is past 31.5 s, the talking one is not.
    clock.advance(30000);
    talking->sendMessage(pingRequest(3));
    ASSERT_TRUE(m_server.waitForReceived(3));
    clock.advance(30000);

    EXPECT_TRUE(silent->waitForDisconnected());
    EXPECT_TRUE(test_support::waitUntil([&] { return silentPointer.isNull(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Ping timeout.")));
    test_support::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(talking->isConnected());
    EXPECT_EQ(m_server.pool()->count(), 1);

    clock.advance(2000);
    EXPECT_TRUE(talking->waitForDisconnected());
}

// A frame that waits for room in its bounds keeps its connection alive
// while its wait lasts (its client is sending), up to the wait's limit:
// a wait that then still finds nothing to drop in its way (here, room
// that pool work holds) meets the ping time-out from there, so that no
// connection waits for ever.
TEST_F(TcpConnectionTest, AFrameWaitingForRoomKeepsItsConnectionOnlyUntilItsWaitIsOverdue)
{
    constexpr qint64 kBound = 1024 * 1024;
    constexpr qint64 kWaitLimitMillis = 2000;
    m_server.pool()->setOutputBudget(std::make_shared<OutputBudget>(0, kBound));
    m_server.pool()->setInputWaitLimit(kWaitLimitMillis);
    connection_test::FakeClock clock;
    TcpConnection* holding = nullptr;
    std::unique_ptr<TestClient> holder = m_server.connectClient(&holding);
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    connection->setUserSessionId(QByteArray("session"));
    client->sendMessage(pingRequest(1));
    ASSERT_TRUE(m_server.waitForReceived(1));
    const std::shared_ptr<OutputBudget::Reservation> work = holding->reserveOutput(kBound);
    ASSERT_NE(work, nullptr);
    test_support::LogCapture log;
    const QByteArray frame = DataFrame(incompressibleBytes(300000)).toByteArray();
    client->sendRaw(frame.left(200000));
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Reading paused")); }));

    // Waiting, then overdue: alive for a ping time-out from the wait's start
    // and its limit, and not beyond.
    clock.advance(tcp_connection_impl::TcpSocketWorker::kPingTimeoutMillis);
    test_support::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(isGoneAfterPingTimeouts(clock, connection));
}

TEST_F(TcpConnectionTest, FullOutBufferAbortsOnlyItsOwnConnection)
{
    TcpConnection* stuckConnection = nullptr;
    std::unique_ptr<TestClient> stuck = m_server.connectClient(&stuckConnection);
    TcpConnection* otherConnection = nullptr;
    std::unique_ptr<TestClient> other = m_server.connectClient(&otherConnection);
    stuck->setReadBufferSize(4096);
    test_support::LogCapture log;

    // Incompressible megabytes: the peer that reads nothing fills its
    // connection's 40 MiB long before all are out.
    const QByteArray key = incompressibleBytes(1024 * 1024);
    for (int i = 0; i < 60; ++i)
        stuckConnection->sendToClient(UdpCryptKeyChangedEvent(key));
    otherConnection->sendToClient(UdpCryptKeyChangedEvent(QByteArray("small")));

    EXPECT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Unable to send networkMessage to client because m_outBuffer is full.")); }));
    EXPECT_TRUE(stuck->waitForDisconnected());
    ASSERT_TRUE(other->waitForFrames(1));
    EXPECT_TRUE(other->isConnected());
    EXPECT_TRUE(test_support::waitUntil([&] { return m_server.pool()->count() == 1; }));
}

TEST_F(TcpConnectionTest, MessagesSentRightBeforeDeletionStillLeave)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    connection->sendToClient(PingResponse(1, 5, 6));
    connection->sendToClientWithDeletion(new PingResponse(2, 5, 6));
    delete connection;
    ASSERT_TRUE(client->waitForFrames(2));
    EXPECT_EQ(static_cast<const PingResponse&>(*client->messages()[0]).requestId(), 1);
    EXPECT_EQ(static_cast<const PingResponse&>(*client->messages()[1]).requestId(), 2);
    EXPECT_TRUE(client->waitForDisconnected());
}

TEST_F(TcpConnectionTest, BytesWithoutAFrameSignatureAreNotKept)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    test_support::LogCapture log;

    // A peer that never sends a signature must not make the connection keep
    // everything it sends: bytes before a signature are dropped once it is
    // clear that no frame can start in them.
    const QByteArray garbage(256 * 1024, 'x');
    for (int i = 0; i < 8; ++i) {
        client->sendRaw(garbage);
        test_support::waitUntil([] { return false; }, 50);
    }
    client->sendRaw(DataFrame(pingRequest(5).toByteArray(false)).toByteArray());
    ASSERT_TRUE(m_server.waitForReceived(1));
    EXPECT_EQ(requestIdOf(*m_server.received()[0].message), 5);
    const QStringList skipped = log.messages().filter(QStringLiteral("found at index"));
    for (const QString& record : skipped) {
        const qsizetype at = record.indexOf(QStringLiteral("found at index"));
        const qint64 index = record.mid(at + 14).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        EXPECT_LT(index, DataFrame::signature().size()) << record.toStdString();
    }
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TcpConnectionTest, LargeFrameArrivingInManySegmentsIsReadWhole)
{
    // A frame of several MiB arrives in many TLS records; the receive buffer
    // must grow with it instead of being shrunk and copied after every read.
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    const QString text(3 * 1024 * 1024, QLatin1Char('t'));
    const client_server_protocol::CreateTextMessageRequest request(5, 1, 0, TextMessageType::Regular,
                                                                    TextMarkupType::TextPlain, text, QByteArray());
    const QByteArray frame = DataFrame(request.toByteArray(false)).toByteArray();
    // Frames this large are read once the connection has logged in.
    connection->setUserSessionId(QByteArray("session"));
    for (qsizetype i = 0; i < frame.size(); i += 16384)
        client->sendRaw(frame.mid(i, 16384));

    ASSERT_TRUE(m_server.waitForReceived(1));
    ASSERT_EQ(m_server.received()[0].message->type(), NetworkMessageType::CreateTextMessageRequest);
    EXPECT_EQ(static_cast<const client_server_protocol::CreateTextMessageRequest&>(*m_server.received()[0].message)
                  .text()
                  .size(),
              text.size());
    EXPECT_TRUE(client->isConnected());
}

// A client that sends faster than the main thread handles is read only as
// far as the backlog allows; the rest waits in its socket and arrives, in
// order, once the main thread catches up.
TEST_F(TcpConnectionTest, FloodingClientIsReadOnlyAsFarAsTheMainThreadKeepsUp)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    ASSERT_NE(connection, nullptr);
    constexpr int kCount = 20000;
    QByteArray bytes;
    for (int i = 1; i <= kCount; ++i)
        bytes += DataFrame(pingRequest(i).toByteArray(false)).toByteArray();
    client->sendRaw(bytes);
    // The main thread does not run its event loop meanwhile: the worker
    // decodes up to its limit and stops.
    ASSERT_TRUE(test_support::waitUntil([&] { return client->socket()->bytesToWrite() == 0; }));
    const QDeadlineTimer deadline(30000);
    while (connection->undeliveredMessageCount() < tcp_connection_impl::TcpSocketWorker::kMaxUndeliveredMessages
           && !deadline.hasExpired())
        QThread::msleep(10);
    // A worker that went on past its limit would be far beyond it by now.
    QThread::msleep(200);
    EXPECT_EQ(connection->undeliveredMessageCount(), tcp_connection_impl::TcpSocketWorker::kMaxUndeliveredMessages);
    ASSERT_TRUE(m_server.waitForReceived(kCount, 30000));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(requestIdOf(*m_server.received()[i].message), i + 1);
    EXPECT_EQ(connection->undeliveredMessageCount(), 0);
}

namespace {

client_server_protocol::CreateTextMessageRequest textMessageRequest(qint32 requestId, qsizetype length)
{
    return client_server_protocol::CreateTextMessageRequest(requestId, 1, 0, TextMessageType::Regular,
                                                            TextMarkupType::TextPlain,
                                                            QString(length, QLatin1Char('t')), QByteArray());
}

} // namespace

// Before log-in a connection may send only small messages: a larger frame,
// and arguments that inflate beyond that size, are dropped unread (the
// connection stays); after log-in both are read.
TEST_F(TcpConnectionTest, BeforeLogInOnlySmallMessagesAreRead)
{
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    test_support::LogCapture log;
    const qsizetype beyond = client_server_protocol::NetworkMessage::MaxPreLoginMessageSize + 1;

    client->sendMessage(textMessageRequest(1, beyond));
    client->sendMessage(textMessageRequest(2, 1000000), true);
    client->sendMessage(pingRequest(3));
    ASSERT_TRUE(m_server.waitForReceived(1));
    EXPECT_EQ(requestIdOf(*m_server.received()[0].message), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid dataLength:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Compressed args announce too many bytes")));

    connection->setUserSessionId(QByteArray("session"));
    client->sendMessage(textMessageRequest(4, beyond));
    client->sendMessage(textMessageRequest(5, 1000000), true);
    ASSERT_TRUE(m_server.waitForReceived(3));
    EXPECT_EQ(requestIdOf(*m_server.received()[1].message), 4);
    EXPECT_EQ(requestIdOf(*m_server.received()[2].message), 5);
}

// A message whose frame would exceed the limit the client reads with is
// logged and not sent; in its place go its refusal (a response's empty form
// with the request id and the error, and an error event naming the size and
// the limit), so that no client waits in silence; what follows still leaves.
TEST_F(TcpConnectionTest, MessagesBeyondTheFrameLimitAreReplacedByTheirRefusal)
{
    using client_server_protocol::AttachmentChunkResponse;
    using client_server_protocol::ServerErrorEvent;
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    test_support::LogCapture log;
    const qint64 limit = client_server_protocol::NetworkMessage::MaxFrameDataLength;
    connection->sendToClient(ServerErrorEvent(QString(limit, QLatin1Char('e'))));
    connection->sendToClient(AttachmentChunkResponse(3, client_server_protocol::ResponseError(), 4, 0,
                                                     QByteArray(limit, 'd')));
    connection->sendToClient(PingResponse(2, 5, 6));
    ASSERT_TRUE(client->waitForFrames(4));
    EXPECT_FALSE(client->waitForFrames(5, 500));
    const auto& messages = client->messages();
    ASSERT_EQ(messages.size(), 4);
    const QRegularExpression refusal(QStringLiteral("^(\\w+) of (\\d+) bytes exceeds the frame limit of 8388608 bytes; not sent$"));
    ASSERT_EQ(messages[0]->type(), NetworkMessageType::ServerErrorEvent);
    const QRegularExpressionMatch eventRefusal = refusal.match(static_cast<const ServerErrorEvent&>(*messages[0]).explanation());
    ASSERT_TRUE(eventRefusal.hasMatch());
    EXPECT_EQ(eventRefusal.captured(1), QStringLiteral("ServerErrorEvent"));
    EXPECT_GT(eventRefusal.captured(2).toLongLong(), limit);
    ASSERT_EQ(messages[1]->type(), NetworkMessageType::AttachmentChunkResponse);
    const auto& chunk = static_cast<const AttachmentChunkResponse&>(*messages[1]);
    EXPECT_EQ(chunk.requestId(), 3);
    EXPECT_TRUE(chunk.data().isEmpty());
    EXPECT_TRUE(refusal.match(chunk.error().errorText()).hasMatch()) << chunk.error().errorText().toStdString();
    ASSERT_EQ(messages[2]->type(), NetworkMessageType::ServerErrorEvent);
    EXPECT_EQ(static_cast<const ServerErrorEvent&>(*messages[2]).explanation(), chunk.error().errorText());
    EXPECT_EQ(static_cast<const PingResponse&>(*messages[3]).requestId(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("ServerErrorEvent of")));
    EXPECT_TRUE(log.contains(QStringLiteral("exceeds the frame limit")));
}

namespace {

// What a client of the fan-out test received, one word per message: "e7"
// for the seventh room event, "p7" for the response sent to it alone then.
QStringList fanOutWordsOf(const TestClient& client)
{
    QStringList words;
    for (const auto& message : client.messages()) {
        if (message->type() == NetworkMessageType::UdpCryptKeyChangedEvent) {
            const QByteArray key = static_cast<const UdpCryptKeyChangedEvent&>(*message).udpCryptKey();
            words.append(QStringLiteral("e") + QString::fromLatin1(key.mid(key.lastIndexOf('#') + 1)));
        } else {
            words.append(QStringLiteral("p") + QString::number(static_cast<const PingResponse&>(*message).requestId()));
        }
    }
    return words;
}

QList<QByteArray> eventFramesOf(const TestClient& client)
{
    QList<QByteArray> frames;
    const auto messages = client.messages();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i]->type() == NetworkMessageType::UdpCryptKeyChangedEvent)
            frames.append(client.frames()[i]);
    }
    return frames;
}

} // namespace

// A room's events fan out to connections spread over the socket-worker
// threads, in passes of one to several messages, with responses to single
// connections in between: every client gets its messages in the order they
// were handed over, each event in its own connection's compression choice.
TEST_F(TcpConnectionTest, FanOutKeepsEachConnectionsOrderAndCompressionChoice)
{
    constexpr int kClients = 8;
    constexpr int kEvents = 120;
    const qint16 mark = qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    std::vector<std::unique_ptr<TestClient>> clients;
    TcpConnectionList room;
    for (int i = 0; i < kClients; ++i) {
        TcpConnection* connection = nullptr;
        clients.push_back(m_server.connectClient(&connection));
        ASSERT_NE(connection, nullptr);
        // Every other client reads compressed arguments.
        clients.back()->sendMessage(
            HandshakeRequest(1, 21, HostPort(), i % 2 == 0 ? QList<qint16>{1, 2, mark} : QList<qint16>{1, 2}));
        ASSERT_TRUE(m_server.waitForReceived(i + 1));
        connection->setClientProtocolVersion(21);
        room.append(connection);
    }

    std::vector<QStringList> expected(kClients);
    for (int event = 1; event <= kEvents; ++event) {
        // Compressible, and its arguments well beyond the threshold.
        room.sendToClients(UdpCryptKeyChangedEvent(QByteArray(2000, 'k') + '#' + QByteArray::number(event)));
        for (int i = 0; i < kClients; ++i)
            expected[i].append(QStringLiteral("e%1").arg(event));
        if (event % 3 == 0) {
            const int i = event % kClients;
            room[i]->sendToClient(PingResponse(event, 5, 6));
            expected[i].append(QStringLiteral("p%1").arg(event));
        }
        // Passes of one to seven messages.
        if (event % 7 == 0 || event % 5 == 1)
            test_support::waitUntil([] { return false; }, 1);
    }

    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(clients[i]->waitForFrames(int(expected[i].size())));
        EXPECT_EQ(fanOutWordsOf(*clients[i]), expected[i]);
        // Each event's frame: compressed for the clients that read
        // compression, the same bytes as the other clients' of that choice.
        const QList<QByteArray> frames = eventFramesOf(*clients[i]);
        ASSERT_EQ(frames.size(), kEvents);
        for (const QByteArray& frame : frames)
            EXPECT_EQ(firstWordOf(frame) == quint16(mark), i % 2 == 0);
        EXPECT_EQ(frames, eventFramesOf(*clients[i % 2]));
    }
}

// A client that keeps asking without taking the answers is read no further
// once a little output waits for it, and is dropped when it has taken nothing
// for the ping time-out; a client that takes its answers gets all of them.
TEST_F(TcpConnectionTest, AClientThatTakesNoAnswersIsReadNoFurtherAndDropped)
{
    connection_test::FakeClock clock;
    // Every request is answered with 16 KiB that do not compress.
    const UdpCryptKeyChangedEvent answer(incompressibleBytes(16 * 1024));
    QObject::connect(m_server.pool(), &TcpConnectionPool::networkMessage, m_server.pool(),
                     [&answer](const client_server_protocol::NetworkMessage&, TcpConnection* connection) {
                         connection->sendToClient(answer);
                     });
    const auto pings = [](int count) {
        QByteArray bytes;
        for (int i = 1; i <= count; ++i)
            bytes += DataFrame(pingRequest(i).toByteArray(false)).toByteArray();
        return bytes;
    };

    TcpConnection* reading = nullptr;
    std::unique_ptr<TestClient> readingClient = m_server.connectClient(&reading);
    readingClient->sendRaw(pings(1000));
    ASSERT_TRUE(readingClient->waitForFrames(1000, 60000));
    EXPECT_TRUE(readingClient->isConnected());

    TcpConnection* stuck = nullptr;
    std::unique_ptr<TestClient> stuckClient = m_server.connectClient(&stuck);
    // It reads nothing from now on.
    stuckClient->setReadBufferSize(4096);
    QObject::disconnect(stuckClient->socket(), &QSslSocket::readyRead, nullptr, nullptr);
    const int before = int(m_server.received().size());
    test_support::LogCapture log;
    constexpr int kCount = 20000;
    stuckClient->sendRaw(pings(kCount));
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Reading paused:")); }));
    ASSERT_TRUE(test_support::waitUntil([&] { return stuck->undeliveredMessageCount() == 0; }));
    // What the kernel buffers (a few MiB on loopback) and the requests
    // already read were answered; the rest waits unread.
    EXPECT_LT(int(m_server.received().size()) - before, kCount / 4);
    EXPECT_TRUE(stuckClient->isConnected());
    EXPECT_FALSE(log.contains(QStringLiteral("m_outBuffer is full")));

    // Once the kernel's buffers are full the peer takes nothing more, and a
    // ping time-out later it is gone (the client, reading nothing, would not
    // even see the close).
    EXPECT_TRUE(isGoneAfterPingTimeouts(clock, stuck));
    EXPECT_TRUE(log.contains(QStringLiteral("Ping timeout.")));
}

// A connection that keeps pinging without logging in is dropped at its log-in
// deadline; one that logged in is kept.
TEST_F(TcpConnectionTest, AConnectionThatDoesNotLogInIsDroppedAtItsDeadline)
{
    connection_test::FakeClock clock;
    TcpConnection* anonymous = nullptr;
    std::unique_ptr<TestClient> anonymousClient = m_server.connectClient(&anonymous);
    TcpConnection* loggedIn = nullptr;
    std::unique_ptr<TestClient> loggedInClient = m_server.connectClient(&loggedIn);
    loggedIn->setUserSessionId(QByteArray("session"));
    test_support::LogCapture log;
    // The deadline counts from the worker's start, which precedes its first read.
    int sent = 0;
    const auto pingBoth = [&] {
        anonymousClient->sendMessage(pingRequest(++sent));
        loggedInClient->sendMessage(pingRequest(++sent));
        return m_server.waitForReceived(sent);
    };
    ASSERT_TRUE(pingBoth());

    constexpr qint64 kStep = 20000;
    for (qint64 at = kStep; at < TcpConnectionPool::kDefaultLogInDeadlineMillis; at += kStep) {
        clock.advance(kStep);
        ASSERT_TRUE(pingBoth()) << at;
    }
    EXPECT_TRUE(anonymousClient->isConnected());
    clock.advance(kStep);
    EXPECT_TRUE(anonymousClient->waitForDisconnected());
    EXPECT_TRUE(log.contains(QStringLiteral("Log-in deadline passed.")));
    loggedInClient->sendMessage(pingRequest(++sent));
    EXPECT_TRUE(m_server.waitForReceived(sent));
    EXPECT_TRUE(loggedInClient->isConnected());
}

// One peer address holds only its cap of connections that have not logged
// in; a log-in or a closed connection makes room again.
TEST_F(TcpConnectionTest, OneAddressHoldsOnlyItsCapOfAnonymousConnections)
{
    m_server.pool()->setAnonymousConnectionLimits(0, 2);
    test_support::LogCapture log;
    TcpConnection* connections[6] = {};
    std::unique_ptr<TestClient> clients[6];
    // A refused connection is closed right after its handshake, which the
    // client may see before its own handshake ends.
    const auto connect = [&](int i, bool mayBeRefused = false) {
        clients[i] = m_server.connectClient(&connections[i], mayBeRefused);
        return connections[i] != nullptr;
    };
    ASSERT_TRUE(connect(0));
    ASSERT_TRUE(connect(1));
    EXPECT_FALSE(connect(2, true));
    EXPECT_TRUE(clients[2]->waitForDisconnected());
    EXPECT_TRUE(log.contains(QStringLiteral("Refusing connections from 127.0.0.1: 2 of its connections have not "
                                            "logged in yet.")));

    connections[0]->setUserSessionId(QByteArray("session"));
    ASSERT_TRUE(connect(3));
    EXPECT_FALSE(connect(4, true));
    delete connections[1];
    EXPECT_TRUE(connect(5));
    EXPECT_TRUE(clients[0]->isConnected());
    EXPECT_TRUE(clients[3]->isConnected());
}

// A socket handed to its worker's thread reads at most its read bound before
// the worker starts (the main thread may be busy meanwhile): a peer that
// streams right away waits in the kernel.
TEST(TcpSocketWorkerTest, ASocketReadsBoundedBeforeItsWorkerStarts)
{
    const connection_test::TestCertificate& certificate = connection_test::testCertificate();
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), certificate.certificate, certificate.privateKey);
    TlsServerSocket* socket = nullptr;
    QObject::connect(&listener, &TcpListener::newConnection,
                     [&socket](QTcpSocket* accepted) { socket = qobject_cast<TlsServerSocket*>(accepted); });
    TestClient client;
    ASSERT_TRUE(client.connectTo(listener.serverPort()));
    ASSERT_TRUE(test_support::waitUntil([&] { return socket != nullptr && socket->isEncrypted(); }));
    auto* worker = new tcp_connection_impl::TcpSocketWorker(socket);
    moveSocketToThread(worker, tcp_connection_impl::TcpSocketWorkerThreadList::instance()->randomThread());
    const auto buffered = [worker, socket] {
        qint64 bytes = 0;
        QMetaObject::invokeMethod(worker, [&bytes, socket] { bytes = socket->bytesAvailable(); },
                                  Qt::BlockingQueuedConnection);
        return bytes;
    };

    constexpr qint64 kBound = tcp_connection_impl::TcpSocketWorker::kSocketReadBufferSizeBeforeLogIn;
    client.sendRaw(QByteArray(32 * kBound, 'x'));
    ASSERT_TRUE(test_support::waitUntil([&] { return buffered() >= kBound; }));
    // Everything leaves the client only when the socket reads without bound.
    test_support::waitUntil([&] { return client.socket()->bytesToWrite() == 0; }, 3000);
    // The bound is looked at before each TLS record of up to 16 KiB.
    EXPECT_LE(buffered(), kBound + 16 * 1024);
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
}

namespace {

// Requests in one write, then the client's FIN; every request is answered
// with a ping response of its id. Returns the ids answered, in order.
QList<qint32> answeredIds(const TestClient& client)
{
    QList<qint32> ids;
    for (const auto& message : client.messages())
        ids.append(message ? static_cast<const client_server_protocol::Response&>(*message).requestId() : -1);
    return ids;
}

QByteArray pingFrames(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += DataFrame(pingRequest(i).toByteArray(false)).toByteArray();
    return bytes;
}

} // namespace

// Requests sent in one write right before the client's FIN are all run and
// answered before the server closes: pings before log-in, and after log-in
// requests whose answers wait for the commit of their writes (as posts do).
TEST_F(TcpConnectionTest, EveryRequestSentRightBeforeTheClientsCloseIsRunAndAnswered)
{
    struct Case {
        const char* name;
        bool isLoggedIn;
        int count;
    };
    const Case cases[] = {{"pings before log-in", false, 600}, {"posts after log-in", true, 1500}};
    QList<qint32> run;
    QObject::connect(m_server.pool(), &TcpConnectionPool::networkMessage, m_server.pool(),
                     [&run](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                         run.append(requestIdOf(message));
                         connection->sendToClient(PingResponse(requestIdOf(message), 5, 6));
                     });
    tcp_connection_impl::OutgoingMessageGate* gate = m_server.pool()->outgoingMessageGate();
    QTimer committer;
    QObject::connect(&committer, &QTimer::timeout, gate, &tcp_connection_impl::OutgoingMessageGate::onWritesCommitted);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.clear();
        gate->setUncommittedWritesProbe([&c] { return c.isLoggedIn; });
        if (c.isLoggedIn)
            committer.start(5);
        TcpConnection* connection = nullptr;
        std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
        ASSERT_NE(connection, nullptr);
        if (c.isLoggedIn)
            connection->setUserSessionId(QByteArray("session"));
        client->sendRaw(pingFrames(c.count));
        ASSERT_TRUE(client->finishSending());
        EXPECT_TRUE(client->waitForDisconnected(30000));
        QList<qint32> expected;
        for (int i = 1; i <= c.count; ++i)
            expected.append(i);
        EXPECT_EQ(run, expected);
        EXPECT_EQ(answeredIds(*client), expected);
        committer.stop();
    }
}

// When the time for answering a closed peer cuts the work short, what was
// not answered was not run either: the client can tell which of its
// requests went through.
TEST_F(TcpConnectionTest, RequestsCutShortAfterTheClientsCloseAreNotRun)
{
    m_server.setPeerCloseAnswerTimeout(150);
    QList<qint32> run;
    QObject::connect(m_server.pool(), &TcpConnectionPool::networkMessage, m_server.pool(),
                     [&run](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                         // Slow handling: the time runs out long before the last.
                         QThread::msleep(2);
                         run.append(requestIdOf(message));
                         connection->sendToClient(PingResponse(requestIdOf(message), 5, 6));
                     });
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    ASSERT_NE(connection, nullptr);
    connection->setUserSessionId(QByteArray("session"));
    constexpr int kCount = 1500;
    client->sendRaw(pingFrames(kCount));
    ASSERT_TRUE(client->finishSending());
    EXPECT_TRUE(client->waitForDisconnected(30000));
    EXPECT_GT(run.size(), 0);
    EXPECT_LT(run.size(), kCount);
    EXPECT_EQ(answeredIds(*client), run);
}

// A silent client that sends many small requests while taking no answers
// makes the connection hold little more than the socket's read-ahead before
// log-in and the answers' bound, and is reset when dropped: the kernel does not keep
// the answers it never took.
TEST_F(TcpConnectionTest, AClientThatTakesNoAnswersHoldsLittleAndIsResetWhenDropped)
{
    connection_test::FakeClock clock;
    // Answers of a handshake's size.
    const UdpCryptKeyChangedEvent answer(incompressibleBytes(512));
    QObject::connect(m_server.pool(), &TcpConnectionPool::networkMessage, m_server.pool(),
                     [&answer](const client_server_protocol::NetworkMessage&, TcpConnection* connection) {
                         connection->sendToClient(answer);
                     });
    TcpConnection* connection = nullptr;
    std::unique_ptr<TestClient> client = m_server.connectClient(&connection);
    ASSERT_NE(connection, nullptr);
    client->setReadBufferSize(4096);
    QObject::disconnect(client->socket(), &QSslSocket::readyRead, nullptr, nullptr);
    test_support::LogCapture log;
    // 2.5 MB of requests.
    const QByteArray requests = pingFrames(int(2500 * 1000 / pingFrames(1).size()));
    client->sendRaw(requests);
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Reading paused:")); }));
    qint64 largest = 0;
    test_support::waitUntil(
        [&] {
            largest = std::max(largest, connection->bufferedBytes());
            return false;
        },
        300);
    EXPECT_GT(largest, tcp_connection_impl::TcpSocketWorker::kSocketReadBufferSizeBeforeLogIn / 2);
    // Well within the 2 MiB a connection before log-in may hold in all,
    // with what the TLS library and the allocator add.
    EXPECT_LE(largest, 1024 * 1024);

    // The drop resets: the client's end is closed at once, though the
    // answers queued for it were never taken.
    ASSERT_TRUE(isGoneAfterPingTimeouts(clock, connection));
    const int descriptor = int(client->socket()->socketDescriptor());
    const auto clientState = [descriptor] {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? int(info.tcpi_state) : -1;
    };
    EXPECT_TRUE(test_support::waitUntil([&] { return clientState() == TCP_CLOSE; }, 5000)) << clientState();
}
