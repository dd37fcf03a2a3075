/*
 * Tests the pool of UDP connections on its own, with no parent. It covers lookups by session id,
 * session-id hash and user, audio channel numbering, and refusal of duplicate and unknown session
 * ids. It also covers how a session takes a peer address, keeps it when single datagrams arrive
 * from other sources, and frees it on deletion. takeDatagramSource is called directly with
 * loopback ports, so no socket is involved.
 */
#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

using udp_datagram_processor_impl::UdpConnection;
using udp_datagram_processor_impl::UdpConnectionPool;

// Ids take 32 bytes and hashes 16, so when the first test passes an id to the hash lookup, that
// lookup must find nothing.
QByteArray poolTestSessionId(char c)
{
    return QByteArray(32, c);
}

QByteArray poolTestHash(char c)
{
    return QByteArray(16, c);
}

TEST(UdpConnectionPoolTest, FindsEachConnectionByIdHashAndUser)
{
    UdpConnectionPool pool(nullptr);
    pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
    pool.createUdpConnection(1, poolTestSessionId('b'), poolTestHash('b'));
    pool.createUdpConnection(2, poolTestSessionId('c'), poolTestHash('c'));

    UdpConnection* a = pool.findByUserSessionId(poolTestSessionId('a'));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_userId, 1);
    EXPECT_EQ(a->m_userSessionIdHash, poolTestHash('a'));
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('a')), a);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestSessionId('a')), nullptr);
    EXPECT_EQ(pool.findByUserId(1).size(), 2);
    EXPECT_TRUE(pool.findByUserId(1).contains(a));
    EXPECT_EQ(pool.findByUserId(3).size(), 0);

    // A new connection starts without address, key or echo, with the empty
    // summary of its user.
    EXPECT_TRUE(a->m_peerAddress.isNull());
    EXPECT_EQ(a->m_peerPort, 0);
    EXPECT_TRUE(a->m_udpCryptKey.isEmpty());
    EXPECT_FALSE(a->m_isVoiceEchoEnabled);
    EXPECT_FALSE(a->m_userIntercomSummary.isNull());
    EXPECT_EQ(a->m_userIntercomSummary.userId(), 1);
    EXPECT_TRUE(a->m_userIntercomSummary.peersToStreamAudioTo().roomIds().isEmpty());

    // Deleting by session id must clear all three lookups (id, hash and the user's list), leaving
    // b alone under user 1.
    pool.deleteUdpConnectionByUserSessionId(poolTestSessionId('a'));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a')), nullptr);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('a')), nullptr);
    ASSERT_EQ(pool.findByUserId(1).size(), 1);
    EXPECT_EQ(pool.findByUserId(1).first(), pool.findByUserSessionId(poolTestSessionId('b')));
}

TEST(UdpConnectionPoolTest, AudioChannelIdsGrowByOneAcrossUsersAndAreNotReused)
{
    UdpConnectionPool pool(nullptr);
    pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
    // Numbering starts at 1 or above. a, b and the re-created a get first, first+1 and first+2, so
    // a deleted session's number is not handed out again.
    const qint32 first = pool.findByUserSessionId(poolTestSessionId('a'))->m_audioChannelId;
    EXPECT_GE(first, 1);
    pool.createUdpConnection(2, poolTestSessionId('b'), poolTestHash('b'));
    pool.deleteUdpConnectionByUserSessionId(poolTestSessionId('a'));
    pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('b'))->m_audioChannelId, first + 1);
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a'))->m_audioChannelId, first + 2);
}

TEST(UdpConnectionPoolTest, DuplicateAndUnknownSessionIdsAreLoggedAndChangeNothing)
{
    test_support::LogCapture log;
    UdpConnectionPool pool(nullptr);
    pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
    UdpConnection* existing = pool.findByUserSessionId(poolTestSessionId('a'));
    // This call repeats a's session id but gives another user and hash. The pool logs it and keeps
    // the first connection, registering neither hash x nor user 2.
    pool.createUdpConnection(2, poolTestSessionId('a'), poolTestHash('x'));
    EXPECT_TRUE(log.contains("This UdpConnectionPool contains UdpConnection with given userSessionId"));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a')), existing);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('a')), existing);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('x')), nullptr);
    EXPECT_EQ(pool.findByUserId(1), QList<UdpConnection*>{existing});
    EXPECT_TRUE(pool.findByUserId(2).isEmpty());

    // An unknown session id is only logged; the existing connection stays findable.
    pool.deleteUdpConnectionByUserSessionId(poolTestSessionId('z'));
    EXPECT_TRUE(log.contains("UdpConnection not found by userSessionId"));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a')), existing);
}

} // namespace

// Where a session's audio goes as its new datagrams come from sources: each
// step is a datagram of session a or b from a port of 127.0.0.1, then the
// ports the two sessions' audio goes to (0: none). Session a is user 1's,
// session b the case's user's.
TEST(UdpConnectionPoolTest, AnAddressMovesAfterTwoDatagramsInARowAndBelongsToOneSession)
{
    // portOfA and portOfB are the expected m_peerPort of each session after the step; 0 also means
    // that session's address must be null.
    struct Step {
        char session;
        quint16 sourcePort;
        quint16 portOfA;
        quint16 portOfB;
    };
    // userOfB defaults to 2, a user other than session a's; one case sets it to 1 so both sessions
    // share a user.
    const struct Case {
        const char* what;
        QList<Step> steps;
        qint64 userOfB = 2;
    } cases[] = {
        {"the first source is taken at once", {{'a', 1000, 1000, 0}}},
        {"one datagram from elsewhere does not move it",
         {{'a', 1000, 1000, 0}, {'a', 2000, 1000, 0}, {'a', 1000, 1000, 0}, {'a', 2000, 1000, 0}}},
        {"two in a row do", {{'a', 1000, 1000, 0}, {'a', 2000, 1000, 0}, {'a', 2000, 2000, 0}}},
        {"two from two other sources do not", {{'a', 1000, 1000, 0}, {'a', 2000, 1000, 0}, {'a', 3000, 1000, 0}}},
        {"another user's session does not take an address",
         {{'a', 1000, 1000, 0}, {'b', 1000, 1000, 0}, {'b', 1000, 1000, 0}, {'b', 2000, 1000, 2000},
          {'b', 1000, 1000, 2000}, {'b', 1000, 1000, 2000}}},
        {"a session of the same user taking an address leaves the other without one",
         {{'a', 1000, 1000, 0}, {'b', 1000, 0, 1000}, {'a', 1000, 1000, 0}},
         1},
        {"a move leaves the other session where it is",
         {{'a', 1000, 1000, 0}, {'b', 2000, 1000, 2000}, {'a', 3000, 1000, 2000}, {'a', 3000, 3000, 2000}}},
    };
    // Trace of the other-user case: b's two datagrams from 1000, which a holds, leave b with no
    // address. b's first datagram from 2000, which is free, is taken at once, and later ones from
    // 1000 do not move b. With userOfB 1, b takes 1000 from a at once, leaving a with none, and a
    // takes it straight back.
    for (const Case& c : cases) {
        // A fresh pool per case, so no address or pending source carries over from one case to the
        // next.
        UdpConnectionPool pool(nullptr);
        pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
        pool.createUdpConnection(c.userOfB, poolTestSessionId('b'), poolTestHash('b'));
        UdpConnection* a = pool.findByUserSessionId(poolTestSessionId('a'));
        UdpConnection* b = pool.findByUserSessionId(poolTestSessionId('b'));
        int index = 0;
        for (const Step& step : c.steps) {
            pool.takeDatagramSource(step.session == 'a' ? a : b, QHostAddress(QHostAddress::LocalHost),
                                    step.sourcePort);
            EXPECT_EQ(a->m_peerPort, step.portOfA) << c.what << ", step " << index;
            EXPECT_EQ(b->m_peerPort, step.portOfB) << c.what << ", step " << index;
            EXPECT_EQ(a->m_peerAddress.isNull(), step.portOfA == 0) << c.what << ", step " << index;
            EXPECT_EQ(b->m_peerAddress.isNull(), step.portOfB == 0) << c.what << ", step " << index;
            ++index;
        }
    }
}

// A deleted session's address goes with it: the next session that sends
// from there takes it, and the pool holds no pointer to the deleted one.
TEST(UdpConnectionPoolTest, ADeletedSessionLeavesItsAddressFree)
{
    UdpConnectionPool pool(nullptr);
    pool.createUdpConnection(1, poolTestSessionId('a'), poolTestHash('a'));
    pool.createUdpConnection(2, poolTestSessionId('b'), poolTestHash('b'));
    const QHostAddress localhost(QHostAddress::LocalHost);
    pool.takeDatagramSource(pool.findByUserSessionId(poolTestSessionId('a')), localhost, 1000);
    pool.deleteUdpConnectionByUserSessionId(poolTestSessionId('a'));
    UdpConnection* b = pool.findByUserSessionId(poolTestSessionId('b'));
    // b's single datagram from 1000 takes the address at once, as a first source does. That holds
    // only if deleting a released the address.
    pool.takeDatagramSource(b, localhost, 1000);
    EXPECT_EQ(b->m_peerPort, 1000);
}
