// Web clients of the real server binary that close their side right after
// their request: the answer goes out to a client that takes it, and a client
// that takes nothing is reset once the close-answer time is up, also when the
// server closes first on its side, the server staying up.
#include "EndToEndFixture.h"
#include "TestUtil.h"
#include "TlsCloseClient.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/TextMessagePagingMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace talmex_server_app_test {

namespace {

// Well above what the largest page takes to make on a busy machine: a web
// request not answered within it after the client's close is dropped.
constexpr int kCloseAnswerTimeoutSec = 5;
// Messages of the room, oldest first: the latest one alone is an answer
// the kernel holds whole; the page of all of them is more than it takes.
constexpr int kLargeMessageCount = 6;
constexpr int kLargeMessageLength = 800000;
constexpr int kKernelSizedMessageLength = 150000;

// Connections of the port that the server holds or has left to the kernel
// (listening and TIME_WAIT sockets aside).
int serverSideConnections(quint16 port)
{
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 4)
                continue;
            const QByteArray& local = fields.at(1);
            const bool isPort = local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16) == port;
            const QByteArray& state = fields.at(3);
            if (isPort && state != "0A" && state != "06")
                ++count;
        }
    }
    return count;
}

class ClientCloseEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        QList<int> lengths(kLargeMessageCount, kLargeMessageLength);
        lengths.append(kKernelSizedMessageLength);
        m_roomId = createPagesRoom(engine, lengths);
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--close-answer-timeout"), QString::number(kCloseAnswerTimeoutSec)};
    }

    // Bob's GET of the room's latest messages.
    QByteArray pageRequest(int limit, const QByteArray& connection = "keep-alive") const
    {
        return "GET /api/v1/rooms/" + QByteArray::number(m_roomId) + "/messages?limit=" + QByteArray::number(limit)
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection
            + "\r\nAuthorization: Basic " + QByteArray("bob:bob-password").toBase64() + "\r\n\r\n";
    }

    bool isServerUp()
    {
        return m_server.process().state() == QProcess::Running
            && !m_server.output().contains(QStringLiteral("QSocketNotifier"));
    }

    qint64 m_roomId = 0;
};

// A close-answer time short enough to pass several times within a test, long
// enough to tell one of it from two on a busy machine.
constexpr int kSteadyCloseAnswerTimeoutSec = 4;

class SteadyReaderEndToEndTest : public ClientCloseEndToEndTest {
protected:
    QStringList extraArguments() const override
    {
        return {QStringLiteral("--close-answer-timeout"), QString::number(kSteadyCloseAnswerTimeoutSec)};
    }
};

// Whether the server's reset (or close) has come to the client's
// connection, looked at without reading anything.
bool isConnectionEnded(qintptr descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state == TCP_CLOSE;
}

// What the client's kernel holds unread.
int unreadBytes(qintptr descriptor)
{
    int unread = 0;
    return ::ioctl(int(descriptor), FIONREAD, &unread) == 0 ? unread : 0;
}

} // namespace

// Clients that send their request and their FIN and then take nothing:
// whether the answer waits in the kernel or in the server, and whether the
// server closes first on its side (once the whole answer has gone to the
// kernel: after an answer that asks for it, or after the last answer to a
// client that has closed), each is reset once its time is up, nothing of it
// is left to the kernel after the close, and the server stays up and answers.
TEST_F(ClientCloseEndToEndTest, AClientThatClosesAndTakesNothingIsResetWithTheServerUp)
{
    struct Case {
        const char* name;
        int limit;
        QByteArray connection;
        // Else in one burst with the request right after the handshake: the
        // close is read before the socket leaves its handshake thread.
        bool closesOnceAnswerArrives;
    };
    const Case cases[] = {
        {"an answer the kernel holds whole", 1, "keep-alive", false},
        {"an answer larger than the kernel takes", kLargeMessageCount + 1, "keep-alive", false},
        {"the server's close after an answer that asks for it", 1, "close", false},
        {"the server's close once it has answered a client whose close came later", 1, "keep-alive", true},
    };
    // Two clients of each kind.
    std::vector<std::unique_ptr<test_support::TlsCloseClient>> clients;
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            auto& client = clients.emplace_back(std::make_unique<test_support::TlsCloseClient>());
            test_support::TlsCloseClient::Options options;
            options.receiveBufferSize = 4096;
            options.waitsBeforeReading = true;
            options.closesOnceAnswerArrives = c.closesOnceAnswerArrives;
            client->start(m_port, pageRequest(c.limit, c.connection), QStringLiteral("fin"), options);
        }
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return serverSideConnections(m_port) == int(clients.size()); }, 60000))
        << serverSideConnections(m_port);
    // Within twice the close-answer time (a client's kernel takes a few
    // bytes at first), and a margin for a busy machine.
    EXPECT_TRUE(test_support::waitUntil([&] { return serverSideConnections(m_port) == 0 || !isServerUp(); },
                                        5 * kCloseAnswerTimeoutSec * 1000))
        << serverSideConnections(m_port);
    ASSERT_TRUE(isServerUp()) << m_server.output().right(4000).toStdString();
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i / 2].name);
        clients[i]->goOn();
        ASSERT_TRUE(clients[i]->waitForEnd(60000));
        EXPECT_TRUE(clients[i]->ending().startsWith("ERROR")) << clients[i]->ending().toStdString();
        EXPECT_FALSE(isWholeHttpAnswer(clients[i]->received()));
    }

    // A client that takes its answer gets it whole, and then the server's
    // close_notify.
    test_support::TlsCloseClient reader;
    reader.start(m_port, pageRequest(kLargeMessageCount + 1, "close"), QStringLiteral("fin"));
    ASSERT_TRUE(reader.waitForEnd(60000));
    EXPECT_TRUE(isWholeHttpAnswer(reader.received())) << reader.received().size();
    EXPECT_EQ(reader.ending(), "CLOSE_NOTIFY");
    EXPECT_TRUE(isServerUp());
}

// A client that closes right after its request and then takes its answer
// slowly is not cut when the close-answer time is up: it keeps its
// connection, and then has its whole answer and the server's close_notify.
TEST_F(ClientCloseEndToEndTest, AClientThatKeepsTakingAfterItsCloseIsNotCutAtTheCloseAnswerTime)
{
    test_support::TlsCloseClient client;
    test_support::TlsCloseClient::Options options;
    options.slowReadBytesPerSecond = 16 * 1024;
    // A kernel buffer of a few reads: a full one opens its window again only
    // once most of it is read, and the server sees nothing taken till then.
    options.receiveBufferSize = 16 * 1024;
    client.start(m_port, pageRequest(kLargeMessageCount + 1), QStringLiteral("fin"), options);
    // Past the first close-answer time, reading all the while; then the
    // rest at once.
    EXPECT_FALSE(client.waitForEnd(kCloseAnswerTimeoutSec * 1000 + 1500)) << client.ending().toStdString();
    client.goOn();
    ASSERT_TRUE(client.waitForEnd(60000));
    EXPECT_TRUE(isWholeHttpAnswer(client.received())) << client.received().size();
    EXPECT_EQ(client.ending(), "CLOSE_NOTIFY") << client.errorOutput().toStdString();
    EXPECT_GT(client.received().size(), kLargeMessageCount * kLargeMessageLength);
    EXPECT_TRUE(isServerUp());
}

// Clients that close their side right after their requests and then read
// slowly but steadily, on both web roads and the binary one at once, each for
// several close-answer times: each gets every byte of its answers, whatever
// the time. Beside them, clients that read nothing (a small window) are reset
// about one close-answer time after their close, on both protocols: what
// their kernel took as the answer went out does not buy them another time.
TEST_F(SteadyReaderEndToEndTest, AClosedClientKeepsItsConnectionWhileItTakesItsAnswers)
{
    constexpr int kTimeoutMillis = kSteadyCloseAnswerTimeoutSec * 1000;
    // About 1.75 MB per road at 160 KB/s: near three close-answer times.
    constexpr int kReadBytesPerSecond = 160 * 1024;
    constexpr int kPageLimit = 3;
    const auto loggedInClient = [this](int window) {
        auto client = std::make_unique<BinaryProtocolClient>(m_port);
        client->setReceiveWindow(window);
        EXPECT_TRUE(client->connectToServer());
        EXPECT_FALSE(client
                         ->exchange<csp::HandshakeResponse>(csp::HandshakeRequest(
                             csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                             HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()))
                         .isNull());
        const auto session = logIn(*client, QStringLiteral("bob"), QStringLiteral("bob-password"));
        EXPECT_TRUE(session && session->status() == LoginResponseStatus::Success);
        return client;
    };

    // The steady ones on the web first, so that their pages are made first:
    // an answer not begun within the close-answer time is not made.
    struct WebRoad {
        const char* name;
        QByteArray connection;
    };
    const WebRoad webRoads[] = {{"web keep-alive", "keep-alive"}, {"web close", "close"}};
    std::vector<std::unique_ptr<test_support::TlsCloseClient>> webClients;
    for (const WebRoad& road : webRoads) {
        auto& client = webClients.emplace_back(std::make_unique<test_support::TlsCloseClient>());
        test_support::TlsCloseClient::Options options;
        options.receiveBufferSize = 65536;
        options.slowReadBytesPerSecond = kReadBytesPerSecond;
        client->start(m_port, pageRequest(kPageLimit, road.connection), QStringLiteral("fin"), options);
    }
    QElapsedTimer clock;
    clock.start();
    // The silent ones: a web page and a binary page each of the latest
    // message (quickly made, more than their kernels take), then the FIN.
    struct Silent {
        const char* name;
        std::unique_ptr<BinaryProtocolClient> client;
        QElapsedTimer sinceClose;
        // Since the close: when it ended.
        qint64 endedAfterMillis = -1;
    };
    Silent silents[2] = {{"web", std::make_unique<BinaryProtocolClient>(m_port), {}},
                         {"binary", loggedInClient(4096), {}}};
    silents[0].client->setReceiveWindow(4096);
    ASSERT_TRUE(silents[0].client->connectToServer());
    silents[0].client->sendRaw(pageRequest(1));
    silents[1].client->send(csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 1));
    for (Silent& silent : silents) {
        silent.client->closeWrite();
        silent.sinceClose.start();
    }
    const auto noteSilentEnds = [&silents] {
        for (Silent& silent : silents) {
            if (silent.endedAfterMillis < 0 && isConnectionEnded(silent.client->socketDescriptor()))
                silent.endedAfterMillis = silent.sinceClose.elapsed();
        }
        return silents[0].endedAfterMillis >= 0 && silents[1].endedAfterMillis >= 0;
    };

    // The binary road: two pipelined pages, then the FIN; read a window at
    // a time.
    constexpr int kWindow = 64 * 1024;
    const std::unique_ptr<BinaryProtocolClient> binary = loggedInClient(kWindow);
    const csp::LatestTextMessagesInRoomRequest first(csp::Request::nextRequestId(), m_roomId, 0, kPageLimit - 1);
    const csp::LatestTextMessagesInRoomRequest second(csp::Request::nextRequestId(), m_roomId, 0, kPageLimit - 1);
    binary->sendTogether({&first, &second});
    binary->closeWrite();
    QElapsedTimer binaryClock;
    binaryClock.start();
    QList<qint32> answered;
    const QDeadlineTimer deadline(120000);
    while (answered.size() < 2 && !deadline.hasExpired()) {
        noteSilentEnds();
        // (The kernel holds a connection ended once the server's FIN has
        // come too, with what it has not read yet.)
        const bool isEnded =
            isConnectionEnded(binary->socketDescriptor()) && unreadBytes(binary->socketDescriptor()) == 0;
        const auto taken = binary->takeUntil(
            BinaryProtocolClient::ofType(csp::NetworkMessageType::LatestTextMessagesInRoomResponse), 1);
        if (!taken.isEmpty()) {
            const auto page = taken.last().staticCast<csp::LatestTextMessagesInRoomResponse>();
            EXPECT_EQ(page->textMessages().size(), kPageLimit - 1);
            answered.append(page->requestId());
            continue;
        }
        if (isEnded)
            break;
        // Looking at the silent ones meanwhile.
        for (int i = 0; i < 4; ++i) {
            QThread::msleep(1000 * kWindow / kReadBytesPerSecond / 4);
            noteSilentEnds();
        }
    }
    const qint64 binaryMillis = binaryClock.elapsed();
    EXPECT_EQ(answered, (QList<qint32>{first.requestId(), second.requestId()}));
    // Past the time a steady reader was cut at before (twice the time).
    EXPECT_GT(binaryMillis, 2 * kTimeoutMillis);
    for (size_t i = 0; i < webClients.size(); ++i) {
        SCOPED_TRACE(webRoads[i].name);
        ASSERT_TRUE(webClients[i]->waitForEnd(120000));
        EXPECT_TRUE(isWholeHttpAnswer(webClients[i]->received())) << webClients[i]->received().size();
        EXPECT_EQ(webClients[i]->ending(), "CLOSE_NOTIFY") << webClients[i]->errorOutput().toStdString();
    }
    EXPECT_GT(clock.elapsed(), 2 * kTimeoutMillis);

    ASSERT_TRUE(test_support::waitUntil(noteSilentEnds, 6 * kTimeoutMillis));
    for (const Silent& silent : silents) {
        SCOPED_TRACE(silent.name);
        // Reset one time after its close (and the making of its answer, and
        // what its kernel still took meanwhile), well short of two.
        EXPECT_LT(silent.endedAfterMillis, kTimeoutMillis + 3 * kTimeoutMillis / 4);
    }
    EXPECT_TRUE(isServerUp());
}

namespace {

// The close-answer time of one-shot clients: a connection held for it would
// be held long after its client went.
constexpr int kOneShotCloseAnswerTimeoutSec = 30;

class OneShotClientEndToEndTest : public MessengerEndToEndTest {
protected:
    QStringList extraArguments() const override
    {
        return {QStringLiteral("--close-answer-timeout"), QString::number(kOneShotCloseAnswerTimeoutSec)};
    }
};

} // namespace

// Binary clients that send their handshake request and close their side in
// the same go: the close may reach the server before the connection is
// handed to its worker, and counts all the same. Each has its answer and its
// connection ends right after, well before the close-answer time; more of
// them than an address may hold connections that have not logged in leave
// no such connection behind, and a new client of the address is served.
TEST_F(OneShotClientEndToEndTest, AConnectionWhoseCloseCameWithItsFirstRequestEndsOnceAnswered)
{
    // Beyond the address's 64 connections that have not logged in.
    constexpr int kClients = 80;
    std::vector<std::unique_ptr<BinaryProtocolClient>> clients;
    QList<qint32> requestIds;
    for (int i = 0; i < kClients; ++i) {
        auto& client = clients.emplace_back(std::make_unique<BinaryProtocolClient>(m_port));
        ASSERT_TRUE(client->connectToServer()) << i;
        const csp::HandshakeRequest handshake(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                              HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>());
        client->send(handshake);
        client->closeWrite();
        requestIds.append(handshake.requestId());
    }
    // A third of the close-answer time: far more than answering takes.
    const QDeadlineTimer deadline(kOneShotCloseAnswerTimeoutSec * 1000 / 3);
    int answered = 0;
    int ended = 0;
    for (int i = 0; i < kClients; ++i) {
        answered += clients[i]->responseTo<csp::HandshakeResponse>(requestIds[i], 30000).isNull() ? 0 : 1;
        ended += clients[i]->waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime()))) ? 1 : 0;
    }
    EXPECT_EQ(answered, kClients);
    EXPECT_EQ(ended, kClients);
    const std::unique_ptr<BinaryProtocolClient> next = newClient();
    EXPECT_FALSE(m_server.output().contains(QStringLiteral("have not logged in yet")));
}

} // namespace talmex_server_app_test
