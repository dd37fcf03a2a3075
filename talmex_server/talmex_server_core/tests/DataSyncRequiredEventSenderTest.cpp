/*
 * Checks that DataSyncRequiredEventSender merges requests for user ids into one
 * DataSyncRequiredEvent per connection, sent only once requests pause. Four users get one
 * connected Windows client each, and the sender is the one owned by the server's
 * EngineEventHandler. Tests add user ids and step the timer clock, then read which message types
 * each client received.
 */
#include "SessionServerFixture.h"

#include "DataSyncRequiredEventSender.h"
#include "EngineEventHandler.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "session/UserSession.h"

namespace {

// The type number receivedTypes reports for the merged event.
const int kCoalescedDataSyncEventType = int(client_server_protocol::DataSyncRequiredEvent::kType);

class DataSyncRequiredEventSenderTest : public SessionServerFixture {
protected:
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer();
        // m_users and m_clients are filled in the same order, so index i of both belongs to the
        // same user.
        for (const char* name : {"alice", "bob", "carol", "dave"})
            m_users.append(createUser(QString::fromLatin1(name)));
        for (qint64 userId : m_users)
            m_clients.append(connectClient(createSession(userId, ClientType::Windows)));
        m_sender = serverChild<EngineEventHandler>()->dataSyncRequiredEventSender();
    }

    QList<qint64> m_users;
    QList<SessionTestClient*> m_clients;
    DataSyncRequiredEventSender* m_sender = nullptr;
};

} // namespace

TEST_F(DataSyncRequiredEventSenderTest, RequestsWithinTheIntervalGiveOneEventPerConnection)
{
    // A user with a second session gets the event on both.
    SessionTestClient* aliceSecond = connectClient(createSession(m_users.at(0), ClientType::MacOS));
    // Alice is asked for at 0 and 40 ms, bob at 0 and 20 ms, carol at 20 ms; dave never.
    m_sender->addUserIds({m_users.at(0), m_users.at(1)});
    advanceTimerClock(20);
    m_sender->addUserIds({m_users.at(1), m_users.at(2)});
    advanceTimerClock(20);
    m_sender->addUserIds({m_users.at(0)});
    advanceTimerClock(20);
    // Not yet: 100 ms after the last request. (A service running late would
    // queue its events behind the check's sentinel, so the check is sound.)
    const QList<int> none;
    EXPECT_EQ(receivedTypes({m_clients.at(0), aliceSecond}), QList<QList<int>>({none, none}));

    advanceTimerClock(100);
    const QList<int> one{kCoalescedDataSyncEventType};
    // Each of alice's two connections, bob's and carol's get exactly one event; dave's none.
    EXPECT_EQ(receivedTypes({m_clients.at(0), aliceSecond, m_clients.at(1), m_clients.at(2), m_clients.at(3)}),
              QList<QList<int>>({one, one, one, one, none}));
}

TEST_F(DataSyncRequiredEventSenderTest, SteadyRequestsPostponeTheServiceUntilTheyPause)
{
    // A request every 20 ms keeps the send from happening for all 200 ms.
    for (int i = 0; i < 10; ++i) {
        m_sender->addUserIds({m_users.at(3)});
        advanceTimerClock(20);
    }
    EXPECT_EQ(receivedTypes(m_clients.at(3)), QList<int>());
    advanceTimerClock(150);
    EXPECT_EQ(receivedTypes(m_clients.at(3)), QList<int>{kCoalescedDataSyncEventType});
    // The set was emptied: nothing more follows.
    advanceTimerClock(500);
    EXPECT_EQ(receivedTypes(m_clients.at(3)), QList<int>());
}

TEST_F(DataSyncRequiredEventSenderTest, UsersWithoutClientsAndUnhandshakenConnectionsGetNothing)
{
    const qint64 offline = createUser(QStringLiteral("offline"));
    SessionTestClient* unhandshaken = connectClient(createSession(m_users.at(2), ClientType::MacOS), false);
    // Stepping time and draining first clears whatever setup sent, so only the sender's output is
    // checked.
    advanceTimerClock(200);
    receivedTypes(m_clients);
    m_sender->addUserIds({offline, m_users.at(2)});
    advanceTimerClock(150);
    // Carol's handshaken client gets the event, her unhandshaken one nothing; the user without a
    // client causes nothing.
    EXPECT_EQ(receivedTypes({m_clients.at(2), unhandshaken}), QList<QList<int>>({{kCoalescedDataSyncEventType}, {}}));
}
