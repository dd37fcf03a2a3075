// Web clients of the real server binary that open the event stream and end
// it in the same send: a FIN, a WebSocket close frame or both right behind
// the upgrade request, many at once. Their sockets go from the handshake
// thread to the main thread and on to a WebSocket writer thread while the
// server reacts to the close; the server stays up past the time for
// answering a closed client.
#include "EndToEndFixture.h"
#include "TestUtil.h"
#include "TlsCloseClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

#include <array>

namespace talmex_server_app_test {

namespace {

constexpr int kEventStreamCloseAnswerTimeoutSec = 1;

class EventStreamCloseEndToEndTest : public MessengerEndToEndTest {
protected:
    void SetUp() override
    {
        // Read between the waves only: a pipe would fill up meanwhile.
        m_server.setOutputFile(m_dir.filePath(QStringLiteral("server.log")));
        MessengerEndToEndTest::SetUp();
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--close-answer-timeout"), QString::number(kEventStreamCloseAnswerTimeoutSec)};
    }

    // A web log-in of the user; the session's id in hexadecimal, empty when
    // it failed.
    QByteArray webLogIn(const QByteArray& userName)
    {
        const QByteArray body = "{\"userName\":\"" + userName + "\",\"password\":\"" + userName + "-password\"}";
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForEncrypted(10000))
            return {};
        socket.write("POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "Content-Type: application/json\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        while (!isWholeHttpAnswer(answer) && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        const QByteArray json = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        return QJsonDocument::fromJson(json).object().value(QStringLiteral("userSessionId")).toString().toLatin1();
    }

    QByteArray upgradeRequest(const QByteArray& sessionHex) const
    {
        return "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nCookie: TalmexUserSessionId="
            + sessionHex + "\r\n\r\n";
    }

    bool isServerUp()
    {
        const QString output = m_server.output();
        return m_server.process().state() == QProcess::Running && !output.contains(QLatin1String("QSocketNotifier"))
            && !output.contains(QLatin1String("AddressSanitizer")) && !output.contains(QLatin1String("QObject::killTimer"))
            && !output.contains(QLatin1String("runs as it moves to another thread"));
    }
};

// A client's close frame (code 1000, masked as a client masks).
QByteArray clientCloseFrame()
{
    const std::array<char, 4> mask = {0x12, 0x34, 0x56, 0x78};
    QByteArray frame("\x88\x82", 2);
    frame.append(mask.data(), 4);
    frame.append(char(0x03 ^ mask[0]));
    frame.append(char(0xe8 ^ mask[1]));
    return frame;
}

} // namespace

// Upgrades of logged-in clients, 16 at a time, each with its end in the same
// send: every client gets its 101, and the server is
// still up and serving once the time for answering a closed client has
// passed several times over.
TEST_F(EventStreamCloseEndToEndTest, UpgradesEndedInTheSameSendLeaveTheServerUp)
{
    struct Case {
        const char* name;
        bool sendsCloseFrame;
        const char* closeMode;
    };
    const Case cases[] = {
        {"a FIN", false, "fin"},
        {"a close frame", true, "none"},
        {"a close frame and a FIN", true, "fin"},
    };
    // Several sessions of several users, as browsers hold them.
    QList<QByteArray> sessions;
    for (const QByteArray& user : {QByteArray("alice"), QByteArray("bob"), QByteArray("carol")}) {
        for (int i = 0; i < 2; ++i) {
            const QByteArray session = webLogIn(user);
            ASSERT_EQ(session.size(), 64) << user.toStdString();
            sessions.append(session);
        }
    }
    constexpr int kClientsPerCase = 16;
    constexpr int kAtOnce = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int wave = 0; wave < kClientsPerCase / kAtOnce; ++wave) {
            std::vector<std::unique_ptr<test_support::TlsCloseClient>> clients;
            for (int i = 0; i < kAtOnce; ++i) {
                const QByteArray request = upgradeRequest(sessions.at(i % sessions.size()))
                    + (c.sendsCloseFrame ? clientCloseFrame() : QByteArray());
                auto& client = clients.emplace_back(std::make_unique<test_support::TlsCloseClient>());
                client->start(m_port, request, QString::fromLatin1(c.closeMode));
            }
            for (auto& client : clients) {
                ASSERT_TRUE(client->waitForEnd(60000));
                EXPECT_TRUE(client->received().startsWith("HTTP/1.1 101")) << client->received().left(200).toStdString()
                                                                           << client->ending().toStdString();
            }
            ASSERT_TRUE(isServerUp()) << m_server.output().right(8000).toStdString();
        }
    }
    // Past the time for answering a closed client, a few times over: a timer
    // that outlived its socket would fire by then.
    QThread::msleep(3 * kEventStreamCloseAnswerTimeoutSec * 1000);
    ASSERT_TRUE(isServerUp()) << m_server.output().right(8000).toStdString();
    EXPECT_EQ(webLogIn("bob").size(), 64);
}

} // namespace talmex_server_app_test
