#pragma once

// What the output budget's end-to-end tests share: the server with one of
// its bounds set, clients that take nothing of its answers, and a look at
// the server's peak memory.

#include "EndToEndFixture.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RoomAdministrationMessages.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QThread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace talmex_server_app_test {

// What a slow client takes ahead of the test's reads.
constexpr int kClientReadAhead = 16384;

// Whether the server has ended the connection (closed or reset it), told
// by the client's kernel without reading: a client that looks takes nothing.
inline bool isEndedByServer(qintptr descriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return true;
    return info.tcpi_state != TCP_ESTABLISHED;
}

// The server's memory from the moment this is made: its resident size then
// and its peak since.
class PeakMeter {
public:
    explicit PeakMeter(qint64 pid) : m_pid(pid)
    {
        QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        m_isReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
        m_before = test_support::procStatusKib(pid, "VmRSS:");
    }

    bool isValid() const { return m_isReset && m_before > 0; }
    qint64 before() const { return m_before; }
    // The peak's growth, in KiB.
    qint64 growth() const { return test_support::procStatusKib(m_pid, "VmHWM:") - m_before; }

private:
    qint64 m_pid;
    bool m_isReset = false;
    qint64 m_before = 0;
};

// The server with one of the bounds set, and clients that take nothing.
class OutputBudgetFixture : public MessengerEndToEndTest {
protected:
    static QStringList boundArguments(const char* option, int boundMiB)
    {
        return {QStringLiteral("--max-unsent-output-per-user"), QStringLiteral("0"),
                QStringLiteral("--max-unsent-output-per-address"), QStringLiteral("0"), QLatin1String(option),
                QString::number(boundMiB)};
    }

    // Logged in from the address; with a receive window, a client that takes
    // nothing while the test does not read.
    std::unique_ptr<BinaryProtocolClient> loggedInFrom(const QString& address, const QString& userName,
                                                       int receiveWindow = 0)
    {
        auto client = std::make_unique<BinaryProtocolClient>(m_port, address);
        client->setReceiveWindow(receiveWindow);
        EXPECT_TRUE(client->connectToServer(30000));
        EXPECT_FALSE(client->exchange<csp::HandshakeResponse>(
                              csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                                    HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()))
                         .isNull());
        const auto session = logIn(*client, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success);
        }
        return client;
    }

    // Bob's room with Alice in it, and Bob's posts there.
    qint64 roomWithPosts(BinaryProtocolClient& bob, int count, const std::function<QString(int)>& text)
    {
        const auto room = bob.exchange<csp::CreatePublicRoomResponse>(
            csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("Long posts")));
        EXPECT_FALSE(room.isNull());
        if (room.isNull())
            return -1;
        EXPECT_FALSE(bob.exchange<csp::AddUserToPublicRoomResponse>(
                            csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kAlice, room->createdRoomId()))
                         .isNull());
        for (int i = 0; i < count; ++i) {
            const auto posted = bob.exchange<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
                csp::Request::nextRequestId(), room->createdRoomId(), 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, text(i), QByteArray()));
            EXPECT_FALSE(posted.isNull());
            if (posted) {
                EXPECT_EQ(posted->error(), csp::ResponseError());
            }
        }
        return room->createdRoomId();
    }

    // A keep-alive request of Bob's for the room's page.
    static QByteArray pageRequest(qint64 roomId)
    {
        return "GET /api/v1/rooms/" + QByteArray::number(roomId)
            + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nAuthorization: Basic "
            + QByteArray("bob:bob-password").toBase64() + "\r\n\r\n";
    }

    // A web connection from the address that takes (almost) nothing while
    // the test does not read; null when it cannot be made.
    std::unique_ptr<QSslSocket> slowWebConnection(const QString& address)
    {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setReadBufferSize(kClientReadAhead);
        if (!socket->bind(QHostAddress(address), 0))
            return nullptr;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kClientReadAhead, sizeof kClientReadAhead);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket->waitForEncrypted(30000))
            return nullptr;
        return socket;
    }

    // The user's web session, for their event streams.
    QByteArray webSessionCookie(const QString& userName)
    {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForEncrypted(30000))
            return QByteArray();
        const QByteArray body = "{\"userName\":\"" + userName.toUtf8() + "\",\"password\":\"" + userName.toUtf8()
            + "-password\"}";
        socket.write("POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Connection: close\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        const QDeadlineTimer deadline(30000);
        while (!isWholeHttpAnswer(answer) && !deadline.hasExpired() && socket.waitForReadyRead(1000))
            answer += socket.readAll();
        answer += socket.readAll();
        const QJsonObject json = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        return "TalmexUserSessionId=" + json.value(QStringLiteral("userSessionId")).toString().toLatin1();
    }

    // An event stream of the session from the address that takes nothing
    // beyond the answer to its upgrade; null when it is not admitted.
    std::unique_ptr<QSslSocket> slowEventStream(const QString& address, const QByteArray& cookie)
    {
        std::unique_ptr<QSslSocket> socket = slowWebConnection(address);
        if (socket == nullptr)
            return nullptr;
        socket->write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                      + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\nCookie: "
                      + cookie + "\r\n\r\n");
        QByteArray answer;
        const QDeadlineTimer deadline(30000);
        while (!answer.contains("\r\n\r\n") && !deadline.hasExpired() && socket->waitForReadyRead(1000))
            answer += socket->read(256);
        if (!answer.startsWith("HTTP/1.1 101"))
            return nullptr;
        return socket;
    }

    // How many of the connections the server has ended once the budget's
    // outcome is settled: none is ended for a while although none takes
    // anything, after the first drop or, when none comes, after waiting for
    // one up to firstDropMs.
    int settledDrops(const std::vector<qintptr>& descriptors, int firstDropMs)
    {
        const auto ended = [&] {
            return int(std::count_if(descriptors.begin(), descriptors.end(), isEndedByServer));
        };
        constexpr int kQuietMs = 5000;
        const QDeadlineTimer deadline(120000);
        const QDeadlineTimer firstDrop(firstDropMs);
        int dropped = ended();
        QDeadlineTimer quiet(kQuietMs);
        while (!deadline.hasExpired() && (dropped == 0 ? !firstDrop.hasExpired() : !quiet.hasExpired())) {
            QThread::msleep(200);
            // Takes the server's log, lest a full pipe stop it.
            m_server.output();
            const int now = ended();
            if (now != dropped) {
                dropped = now;
                quiet.setRemainingTime(kQuietMs);
            }
        }
        return dropped;
    }
};

} // namespace talmex_server_app_test
