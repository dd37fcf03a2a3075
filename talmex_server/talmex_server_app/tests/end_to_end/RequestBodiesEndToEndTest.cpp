// What the request bodies of one web session may make the server hold while
// they are received, on the real server binary: many connections that each
// send all of a large post but its last byte.
#include "EndToEndFixture.h"
#include "PeakMemory.h"

#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talmex_server_app_test {

namespace {

constexpr int kBodyPostConnections = 32;
constexpr int kPostBodyBytes = 2 * 1024 * 1024;
constexpr int kBodyBoundMiB = 4;
// The bodies that fit the bound are held whole.
constexpr int kHeldPostBodies = kBodyBoundMiB * 1024 * 1024 / kPostBodyBytes;
// What the connections cost besides the bodies they hold (their sockets and
// TLS states, the refused bodies' bytes on their way to be dropped, the
// sanitizer's own). Were every body held, they would take 64 MiB.
constexpr qint64 kBesidesPostBodiesKib = 24 * 1024;

class RequestBodiesEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("Bodies"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties())}));
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--max-request-bodies-per-user"), QString::number(kBodyBoundMiB)};
    }

    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }

    std::unique_ptr<QSslSocket> webConnection()
    {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket->waitForEncrypted(30000))
            return nullptr;
        return socket;
    }

    // Writes until the kernel has taken all or the server closed the
    // connection.
    static void writeAll(QSslSocket& socket, const QByteArray& bytes)
    {
        socket.write(bytes);
        const QDeadlineTimer deadline(60000);
        while ((socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0)
               && socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            socket.waitForBytesWritten(1000);
    }

    // The answer the server sent on the connection so far (its status, 0
    // for none), waiting up to the time given for a whole one.
    static int answerStatus(QSslSocket& socket, QByteArray* answer, int waitMs)
    {
        const QDeadlineTimer deadline(waitMs);
        *answer += socket.readAll();
        // (Looks at least once: what has arrived is read only by a wait.)
        bool hasLooked = false;
        while (!isWholeHttpAnswer(*answer) && socket.state() == QAbstractSocket::ConnectedState
               && (!hasLooked || !deadline.hasExpired())) {
            socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
            *answer += socket.readAll();
            hasLooked = true;
        }
        // (A status only once the whole answer is in: its body may come in a
        // later record than its head.)
        return isWholeHttpAnswer(*answer) && answer->startsWith("HTTP/1.1 ") ? answer->mid(9, 3).toInt() : 0;
    }

    // Bob's web session, by the web log-in.
    QByteArray webSessionOfBob()
    {
        const std::unique_ptr<QSslSocket> socket = webConnection();
        if (socket == nullptr)
            return QByteArray();
        const QByteArray body = R"({"userName":"bob","password":"bob-password"})";
        writeAll(*socket, "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        answerStatus(*socket, &answer, 30000);
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
            .object()
            .value(QStringLiteral("userSessionId"))
            .toString()
            .toLatin1();
    }

    QByteArray postHead(const QByteArray& userSessionId, int bodyBytes) const
    {
        return "POST /api/v1/rooms/" + QByteArray::number(m_roomId)
            + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nContent-Type: application/json\r\n"
              "Cookie: TalmexUserSessionId="
            + userSessionId + "\r\nContent-Length: " + QByteArray::number(bodyBytes) + "\r\n\r\n";
    }

    // A post's body of the length given, its text written six bytes a
    // character (a text of plain letters that long would be too long).
    static QByteArray postBody(int bytes, char letter)
    {
        const int escapeBytes = bytes - 14;
        const QByteArray escape = "\\u00" + QByteArray(1, letter).toHex();
        return R"({"content":")" + escape.repeated(escapeBytes / 6)
            + QByteArray(escapeBytes % 6, letter) + R"("})";
    }

    qint64 m_roomId = -1;
};

} // namespace

// One web session sends, on many connections, all of a large post but its
// last byte. The server holds no more of them than the bound (and what the
// connections cost besides), answers the others 429 at once, and the posts
// it holds go through once their last byte comes.
TEST_F(RequestBodiesEndToEndTest, UnfinishedPostsOfOneWebSessionHoldNoMoreThanTheBound)
{
    const QByteArray userSessionId = webSessionOfBob();
    ASSERT_FALSE(userSessionId.isEmpty()) << m_server.output().right(3000).toStdString();
    const qint64 pid = m_server.processId();
    ASSERT_TRUE(test_support::resetPeakResident(pid));
    const qint64 before = procStatusKib(pid, "VmRSS:");
    ASSERT_GT(before, 0);
    const QByteArray head = postHead(userSessionId, kPostBodyBytes);
    const QByteArray body = postBody(kPostBodyBytes, 'x');
    ASSERT_EQ(body.size(), kPostBodyBytes);
    // Answers are taken as they come, as a browser takes them: a refused
    // connection is closed a while after its answer.
    std::vector<std::unique_ptr<QSslSocket>> connections;
    std::vector<QByteArray> answers(kBodyPostConnections);
    std::vector<int> statuses(kBodyPostConnections, 0);
    int refused = 0;
    const auto takeAnswers = [&] {
        refused = 0;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (statuses[i] == 0)
                statuses[i] = answerStatus(*connections[i], &answers[i], 1);
            refused += statuses[i] == 429 ? 1 : 0;
        }
    };
    for (int i = 0; i < kBodyPostConnections; ++i) {
        connections.push_back(webConnection());
        ASSERT_NE(connections.back(), nullptr);
        writeAll(*connections.back(), head + body.chopped(1));
        takeAnswers();
    }
    // Every connection is answered or holds its body: the ones refused are
    // answered at once.
    const QDeadlineTimer deadline(30000);
    while (refused < kBodyPostConnections - kHeldPostBodies && !deadline.hasExpired()) {
        QThread::msleep(100);
        takeAnswers();
    }
    const qint64 peak = procStatusKib(pid, "VmHWM:");
    EXPECT_EQ(refused, kBodyPostConnections - kHeldPostBodies);
    EXPECT_LT(peak - before, kBodyBoundMiB * 1024 + kBesidesPostBodiesKib)
        << before << " KiB before, " << peak << " KiB at the peak, " << refused << " refused";
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (statuses[i] == 429) {
            EXPECT_TRUE(QJsonDocument::fromJson(answers[i].mid(answers[i].indexOf("\r\n\r\n") + 4))
                            .object()
                            .value(QStringLiteral("errorText"))
                            .toString()
                            .startsWith(QLatin1String("Too many of this user's request bodies")))
                << answers[i].constData();
        }
    }

    // The posts held go through with their last byte, and then a post of
    // the same session on a new connection does too.
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (statuses[i] != 0)
            continue;
        writeAll(*connections[i], body.right(1));
        EXPECT_EQ(answerStatus(*connections[i], &answers[i], 60000), 200) << answers[i].left(300).constData();
    }
    const std::unique_ptr<QSslSocket> later = webConnection();
    ASSERT_NE(later, nullptr);
    writeAll(*later, postHead(userSessionId, kPostBodyBytes) + postBody(kPostBodyBytes, 'y'));
    QByteArray answer;
    EXPECT_EQ(answerStatus(*later, &answer, 60000), 200) << answer.left(300).constData();
}

} // namespace talmex_server_app_test
