/*
 * Tests TcpConnectionPool's indexes and TcpConnectionList's filters over three live connections
 * that the fixture opens through ConnectionServer. The pool indexes connections by session id,
 * newest binding first, and drops a connection from its indexes only after announcing that it is
 * about to be destroyed. A session id binds once: empty, repeated and changed ids are logged and
 * ignored. List filters skip nulls and duplicates with a log record, and sending reaches each
 * listed connection once.
 */
#include "ConnectionTestSupport.h"

#include "TestUtil.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <gtest/gtest.h>

using client_server_protocol::PingResponse;
using connection_test::ConnectionServer;
using connection_test::TestClient;

namespace {

// Two distinct 32-byte ids; a third, all 'z', is never bound and must find nothing.
const QByteArray kSessionA(32, 'a');
const QByteArray kSessionB(32, 'b');

PingResponse pingResponse(qint32 requestId)
{
    return PingResponse(requestId, 1, 2);
}

class TcpConnectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            TcpConnection* connection = nullptr;
            m_clients.push_back(m_server.connectClient(&connection));
            m_connections.append(connection);
        }
        ASSERT_EQ(m_server.pool()->count(), 3);
    }

    // Declared first so it is destroyed last, after the clients that talk to it.
    ConnectionServer m_server;
    std::vector<std::unique_ptr<TestClient>> m_clients;
    // Not owned here; the first test shows the pool deleting a connection once its client
    // disconnects, after which the pointer dangles.
    QList<TcpConnection*> m_connections;
};

} // namespace

TEST_F(TcpConnectionPoolTest, SessionIndexListsTheMostRecentlyBoundFirstAndForgetsTheDestroyed)
{
    TcpConnectionPool* pool = m_server.pool();
    const QObject scope; // ends the connections below with the test
    QList<TcpConnection*> bound;
    // Collects the pool's announcements, one per successful bind, in call order.
    QObject::connect(pool, &TcpConnectionPool::userSessionIdSet, &scope, [&](TcpConnection* c) { bound.append(c); });
    m_connections[0]->setUserSessionId(kSessionA);
    m_connections[1]->setUserSessionId(kSessionA);
    m_connections[2]->setUserSessionId(kSessionB);
    EXPECT_EQ(bound, QList<TcpConnection*>(m_connections));
    // Newest first: [1] was bound after [0], so it leads.
    EXPECT_EQ(pool->allByUserSessionId(kSessionA), TcpConnectionList({m_connections[1], m_connections[0]}));
    EXPECT_TRUE(pool->allByUserSessionId(QByteArray(32, 'z')).isEmpty());
    EXPECT_EQ(pool->findByConnectionId(m_connections[2]->id()), m_connections[2]);

    // While it is announced the connection is still indexed; afterwards not.
    TcpConnection* leaving = m_connections[1];
    // Kept as a copy, because leaving is deleted once the disconnect is handled.
    const QByteArray leavingId = leaving->id();
    int listedWhileLeaving = -1;
    int destroyedSignals = 0;
    QObject::connect(pool, &TcpConnectionPool::connectionIsAboutToBeDestroyed, &scope, [&](TcpConnection*) {
        // Runs during the announcement, when both A connections must still be indexed.
        listedWhileLeaving = int(pool->allByUserSessionId(kSessionA).size());
    });
    QObject::connect(pool, &TcpConnectionPool::connectionDestroyed, &scope, [&] { ++destroyedSignals; });
    m_clients[1]->socket()->disconnectFromHost();
    // waitUntil spins the event loop until the server side has handled the disconnect.
    ASSERT_TRUE(test_support::waitUntil([&] { return destroyedSignals == 1; }));
    EXPECT_EQ(listedWhileLeaving, 2);
    EXPECT_EQ(pool->allByUserSessionId(kSessionA), TcpConnectionList({m_connections[0]}));
    EXPECT_EQ(pool->findByConnectionId(leavingId), nullptr);
    EXPECT_EQ(pool->count(), 2);
}

TEST_F(TcpConnectionPoolTest, SessionIdIsSetOnce)
{
    TcpConnection* connection = m_connections[0];
    const QObject scope;
    int signals = 0;
    QObject::connect(connection, &TcpConnection::userSessionIdSet, &scope, [&] { ++signals; });
    // Each case is an id to set and the log record it must produce, or nullptr for no record at
    // all.
    const struct {
        QByteArray id;
        const char* record;
    } cases[] = {
        {QByteArray(), "The userSessionId is empty."},
        {kSessionA, nullptr},
        {kSessionA, "The userSessionId is already set to this value."},
        {kSessionB, "Attempt to change an already set m_userSessionId."},
    };
    for (const auto& c : cases) {
        test_support::LogCapture log;
        // Order matters: only the second case binds; the third repeats it and the fourth tries to
        // change it.
        connection->setUserSessionId(c.id);
        if (c.record != nullptr)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.record))) << c.record;
        else
            EXPECT_TRUE(log.messages().filter(QStringLiteral("userSessionId")).isEmpty());
    }
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(connection->userSessionId(), kSessionA);
    // A repeated bind does not index the connection a second time.
    EXPECT_EQ(m_server.pool()->allByUserSessionId(kSessionA).size(), 1);
}

TEST_F(TcpConnectionPoolTest, ListsFilterVersionsNullsAndDuplicates)
{
    m_connections[0]->setClientProtocolVersion(21);
    m_connections[1]->setClientProtocolVersion(5);
    // m_connections[2] has not completed its handshake (-1).
    m_connections[0]->setUserSessionId(kSessionA);
    m_connections[1]->setUserSessionId(kSessionB);

    // A null entry and a second [0] test the filters; [2] still has version -1.
    const TcpConnectionList list = {m_connections[2], m_connections[0], nullptr, m_connections[1], m_connections[0]};
    {
        test_support::LogCapture log;
        // Result keeps first-appearance order; the null and the duplicate are each logged exactly
        // once.
        EXPECT_EQ(list.allByClientProtocolVersionRange(0, 0x7FFF),
                  TcpConnectionList({m_connections[0], m_connections[1]}));
        EXPECT_EQ(log.messages().filter(QStringLiteral("Duplicate connection encountered. Ignored.")).size(), 1);
        EXPECT_EQ(log.messages().filter(QStringLiteral("The nullptr encountered")).size(), 1);
    }
    EXPECT_EQ(list.allByClientProtocolVersionRange(10, 30), TcpConnectionList({m_connections[0]}));
    EXPECT_EQ(list.allByClientProtocolVersionRange(5, 5), TcpConnectionList({m_connections[1]}));
    // Bounds are inclusive and -1 is an ordinary value here, so [2] matches.
    EXPECT_EQ(list.allByClientProtocolVersionRange(-1, -1), TcpConnectionList({m_connections[2]}));

    TcpConnectionList withoutA = list;
    // Removes both [0] entries; the null entry is gone afterwards too.
    withoutA.removeAllByUserSessionId(kSessionA);
    EXPECT_EQ(withoutA, TcpConnectionList({m_connections[2], m_connections[1]}));

    // Sending: each connection once, and none before its handshake.
    list.sendToClients(pingResponse(9));
    ASSERT_TRUE(m_clients[0]->waitForFrames(1));
    ASSERT_TRUE(m_clients[1]->waitForFrames(1));
    // The predicate never holds, so this just pumps events for 300 ms to let any extra frame
    // arrive.
    test_support::waitUntil([] { return false; }, 300);
    // The duplicate [0] in the list did not produce a second frame.
    EXPECT_EQ(m_clients[0]->frames().size(), 1);
    EXPECT_TRUE(m_clients[2]->frames().isEmpty());
    // One encoding, shared by both.
    EXPECT_EQ(m_clients[0]->frames()[0], m_clients[1]->frames()[0]);
}
