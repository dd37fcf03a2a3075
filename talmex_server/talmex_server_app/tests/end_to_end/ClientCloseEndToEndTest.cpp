// Web clients of the real server binary that close their side right after
// their request: the answer goes out to a client that takes it, and a client
// that takes nothing is reset once the close-answer time is up, also when the
// server closes first on its side, the server staying up.
#include "EndToEndFixture.h"
#include "TestUtil.h"
#include "TlsCloseClient.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"


#include <QFile>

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
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Pages"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties())}));
        for (int i = 0; i <= kLargeMessageCount; ++i) {
            const int length = i < kLargeMessageCount ? kLargeMessageLength : kKernelSizedMessageLength;
            engine->textMessageEngine()->createTextMessage(kAlice, m_roomId, 0, TextMessageType::Regular,
                                                           TextMarkupType::TextPlain,
                                                           QString(length, QLatin1Char('a' + i)), TextMessageProperties());
        }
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
// slowly is not cut when the close-answer time is up: it has the same time
// again, and then its whole answer and the server's close_notify.
TEST_F(ClientCloseEndToEndTest, AClientThatKeepsTakingAfterItsCloseGetsItsAnswerWithinTwiceTheTime)
{
    test_support::TlsCloseClient client;
    test_support::TlsCloseClient::Options options;
    options.slowReadBytesPerSecond = 16 * 1024;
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

} // namespace talmex_server_app_test
