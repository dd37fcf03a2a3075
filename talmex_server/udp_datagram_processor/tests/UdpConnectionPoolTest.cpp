#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

using udp_datagram_processor_impl::UdpConnection;
using udp_datagram_processor_impl::UdpConnectionPool;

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
    pool.createUdpConnection(2, poolTestSessionId('a'), poolTestHash('x'));
    EXPECT_TRUE(log.contains("This UdpConnectionPool contains UdpConnection with given userSessionId"));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a')), existing);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('a')), existing);
    EXPECT_EQ(pool.findByUserSessionIdHash(poolTestHash('x')), nullptr);
    EXPECT_EQ(pool.findByUserId(1), QList<UdpConnection*>{existing});
    EXPECT_TRUE(pool.findByUserId(2).isEmpty());

    pool.deleteUdpConnectionByUserSessionId(poolTestSessionId('z'));
    EXPECT_TRUE(log.contains("UdpConnection not found by userSessionId"));
    EXPECT_EQ(pool.findByUserSessionId(poolTestSessionId('a')), existing);
}

} // namespace
