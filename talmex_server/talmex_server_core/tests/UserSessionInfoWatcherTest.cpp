/*
 * Tests the session events that the server sends to every client of one user when a session of
 * that user is created, gains a connection, loses its last connection or ends. SetUp logs the user
 * in on one desktop client and then reads and discards what that client heard, so each test starts
 * from a quiet first client. heard() passes the event loop and reduces the received messages to
 * (type, session id hash, IPv4 address) triples. The tests compare these triples with lists built
 * by created, updated and deleted.
 */
#include "ManagerServerFixture.h"

#include "TalmexServer.h"
#include "TestUtil.h"
#include "messages/ChangeEventMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionInfo.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QHostAddress>

using client_server_protocol::UserSessionCreatedEvent;
using client_server_protocol::UserSessionDeletedEvent;
using client_server_protocol::UserSessionInfoUpdatedEvent;

namespace {

// One session event as a client heard it.
struct HeardSessionEvent {
    // The message type's value, matched against each event's kType.
    int type;
    QByteArray userSessionIdHash;
    // Zero for deleted events, which carry no session info, and zero in an update for a session
    // left without a connection.
    quint32 clientIpV4Address;

    // The defaulted equality compares all three fields; PrintTo lets gtest show a mismatch, with
    // the hash in hex.
    friend bool operator==(const HeardSessionEvent&, const HeardSessionEvent&) = default;
    friend void PrintTo(const HeardSessionEvent& event, std::ostream* os)
    {
        *os << event.type << ' ' << event.userSessionIdHash.toHex().constData() << ' ' << event.clientIpV4Address;
    }
};

// The address the events carry for these test clients, which connect over the loopback interface.
const quint32 kLoopbackIpV4 = QHostAddress(QHostAddress::LocalHost).toIPv4Address();

// A user already logged in on one desktop client, who logs in elsewhere.
class UserSessionInfoWatcherTest : public ManagerServerFixture {
protected:
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_userId = createUser(QStringLiteral("user"));
        m_firstSession = createSession(m_userId, ClientType::Windows);
        m_first = connectClient(m_firstSession);
        // Lets the first session's own events be sent, so the heard() that follows clears them
        // before a test begins.
        passEventLoop();
        heard(m_first);
    }

    // A log-in as a client does it: the session is created and the client's
    // connection bound to it in the same pass.
    std::pair<UserSession*, SessionTestClient*> logIn(ClientType clientType, const QString& deviceToken = QString())
    {
        // The client connects first, but no event loop pass separates creating the session and
        // binding the connection, so the watcher sees both changes together.
        SessionTestClient* client = connectClient(nullptr);
        UserSession* session = m_server->userSessionPool()->createUserSession(
            m_userId, generateUserSessionId(), clientType, deviceToken, QString(), QByteArray(), false);
        // Binding happens after creation, which is why the first tests expect a created event
        // followed by an updated one.
        client->m_connection->setUserSessionId(session->userSessionId());
        return {session, client};
    }

    // The session events the client was sent since the last look.
    QList<HeardSessionEvent> heard(SessionTestClient* client)
    {
        // Passing the loop first lets events queued in this pass reach the client before its
        // messages are read.
        passEventLoop();
        QList<HeardSessionEvent> events;
        // Messages of any other type are skipped.
        for (const SessionTestClient::MessagePtr& message : receivedMessages(client)) {
            if (message->type() == UserSessionCreatedEvent::kType) {
                const UserSessionInfo info = static_cast<const UserSessionCreatedEvent&>(*message).userSessionInfo();
                events.append({message->type().value(), info.userSessionIdHash(), info.clientIpV4Address()});
            } else if (message->type() == UserSessionInfoUpdatedEvent::kType) {
                const UserSessionInfo info =
                    static_cast<const UserSessionInfoUpdatedEvent&>(*message).userSessionInfo();
                events.append({message->type().value(), info.userSessionIdHash(), info.clientIpV4Address()});
            } else if (message->type() == UserSessionDeletedEvent::kType) {
                const auto& event = static_cast<const UserSessionDeletedEvent&>(*message);
                // The deleted event has only the hash, so the address is stored as 0, the same as
                // deleted() builds.
                events.append({message->type().value(), event.userSessionIdHash(), 0});
            }
        }
        return events;
    }

    static HeardSessionEvent created(UserSession* session, quint32 address)
    {
        return {UserSessionCreatedEvent::kType, session->userSessionIdHash(), address};
    }
    static HeardSessionEvent updated(UserSession* session, quint32 address)
    {
        return {UserSessionInfoUpdatedEvent::kType, session->userSessionIdHash(), address};
    }
    static HeardSessionEvent deleted(const QByteArray& userSessionIdHash)
    {
        return {UserSessionDeletedEvent::kType, userSessionIdHash, 0};
    }

    qint64 m_userId = 0;
    UserSession* m_firstSession = nullptr;
    SessionTestClient* m_first = nullptr;
};

TEST_F(UserSessionInfoWatcherTest, LogInElsewhereIsToldToEveryClientOfTheUser)
{
    // Both the first client and the new client hear the same two events: created, then updated
    // once the connection is bound.
    const auto [session, client] = logIn(ClientType::LinuxDesktop);
    const QList<HeardSessionEvent> expected{created(session, kLoopbackIpV4), updated(session, kLoopbackIpV4)};
    EXPECT_EQ(heard(m_first), expected);
    EXPECT_EQ(heard(client), expected);
}

TEST_F(UserSessionInfoWatcherTest, SecondConnectionOfASessionIsToldOnce)
{
    const auto [session, client] = logIn(ClientType::Windows);
    // Clears the log-in events from both clients so that only the second connection's effect is
    // left.
    heard(m_first);
    heard(client);
    SessionTestClient* second = connectClient(session);
    // The new connection causes one update, heard by the user's other session and by the new
    // connection, while the session's older connection hears nothing.
    EXPECT_EQ(heard(m_first), QList<HeardSessionEvent>({updated(session, kLoopbackIpV4)}));
    EXPECT_EQ(heard(second), QList<HeardSessionEvent>({updated(session, kLoopbackIpV4)}));
    EXPECT_EQ(heard(client), QList<HeardSessionEvent>()) << "one connection per session is told";
}

TEST_F(UserSessionInfoWatcherTest, SessionEndedInTheSamePassIsToldOnlyAsDeleted)
{
    // The session is created and deleted with no loop pass between them, so heard() finds only the
    // deletion and no created event.
    UserSession* session = m_server->userSessionPool()->createUserSession(
        m_userId, generateUserSessionId(), ClientType::Web, QString(), QString(), QByteArray(), false);
    const QByteArray hash = session->userSessionIdHash();
    delete session;
    EXPECT_EQ(heard(m_first), QList<HeardSessionEvent>({deleted(hash)}));
}

TEST_F(UserSessionInfoWatcherTest, LosingTheLastConnectionIsToldByTheKindOfClient)
{
    // A phone with a device token keeps its session without a connection.
    const auto [phone, phoneClient] = logIn(ClientType::Android, QStringLiteral("device-token"));
    heard(m_first);
    // After the abort, the test waits until the pool has no connection for the session before it
    // reads events.
    phoneClient->m_connection->abort();
    ASSERT_TRUE(test_support::waitUntil([&, phone = phone] {
        return m_server->tcpConnectionPool()->allByUserSessionId(phone->userSessionId()).isEmpty();
    }));
    // The phone session remains, and its update carries address 0 because it has no connection.
    EXPECT_EQ(heard(m_first), QList<HeardSessionEvent>({updated(phone, 0)}));

    // A desktop session ends with its connection.
    const auto [desktop, desktopClient] = logIn(ClientType::MacOS);
    heard(m_first);
    const QByteArray desktopHash = desktop->userSessionIdHash();
    desktopClient->m_connection->abort();
    // A desktop session is removed from the pool once its only connection is gone.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return !m_server->userSessionPool()->findByUserSessionIdHash(desktopHash); }));
    const QList<HeardSessionEvent> events = heard(m_first);
    ASSERT_FALSE(events.isEmpty());
    // Only the last event is checked; what comes before the deletion is not fixed by this test.
    EXPECT_EQ(events.constLast(), deleted(desktopHash));
}

} // namespace
