// The rule of failed log-ins on its own, on a clock the test moves.
#include "LoginThrottle.h"

#include "TestUtil.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMinute = 60 * 1000;

class LoginThrottleTest : public ::testing::Test {
protected:
    LoginThrottle::Limits limits() const
    {
        LoginThrottle::Limits limits;
        limits.m_maxFailuresPerUserNameFromAddress = 3;
        limits.m_maxFailuresPerPeerAddress = 5;
        limits.m_failureWindowMillis = 10 * kMinute;
        limits.m_lockOutMillis = 5 * kMinute;
        limits.m_maxFailuresPerUserName = 8;
        limits.m_userNameFailureWindowMillis = 60 * kMinute;
        return limits;
    }

    void failTimes(const QString& userName, const QHostAddress& address, int times)
    {
        for (int i = 0; i < times; ++i)
            m_throttle.recordFailure(userName, address);
    }

    qint64 m_now = 1000000;
    LoginThrottle m_throttle{limits(), [this] { return m_now; }};
    const QHostAddress m_home{QStringLiteral("192.0.2.7")};
    const QHostAddress m_away{QStringLiteral("198.51.100.9")};
};

} // namespace

TEST_F(LoginThrottleTest, DefaultsAreAHandfulPerAddressAndAHundredPerHourPerName)
{
    const LoginThrottle::Limits defaults;
    EXPECT_EQ(defaults.m_maxFailuresPerUserNameFromAddress, 5);
    EXPECT_EQ(defaults.m_maxFailuresPerPeerAddress, 20);
    EXPECT_EQ(defaults.m_failureWindowMillis, 5 * kMinute);
    EXPECT_EQ(defaults.m_lockOutMillis, 5 * kMinute);
    EXPECT_EQ(defaults.m_maxFailuresPerUserName, 100);
    EXPECT_EQ(defaults.m_userNameFailureWindowMillis, 60 * kMinute);
}

// Guesses from one address lock the name for that address only: its owner
// elsewhere still gets in.
TEST_F(LoginThrottleTest, AUserNameIsLockedOutOnlyForTheAddressItsFailuresCameFrom)
{
    failTimes(QStringLiteral("alice"), m_home, 2);
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    m_throttle.recordFailure(QStringLiteral("alice"), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("ALICE"), m_home));
    // A directory ignores leading, trailing and repeated spaces in a name.
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral(" alice  "), m_home));
    // An IPv4 peer seen through a dual-stack socket is the same address.
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("alice"), QHostAddress(QStringLiteral("::ffff:192.0.2.7"))));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_away));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("bob"), m_home));
    EXPECT_TRUE(m_throttle.beginAttempt(QStringLiteral("alice"), m_away));
    m_throttle.endAttempt(QStringLiteral("alice"), m_away);

    m_now += 5 * kMinute - 1;
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    m_now += 1;
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    // After the wait the failures count afresh.
    m_throttle.recordFailure(QStringLiteral("alice"), m_home);
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
}

// Only many failures from many addresses lock a name for everyone; within
// its window every further failure locks it again.
TEST_F(LoginThrottleTest, AUserNameIsLockedOutEverywhereAfterItsHourlyLimitFromAllAddresses)
{
    const QString name = QStringLiteral("root");
    const int limit = limits().m_maxFailuresPerUserName;
    // Each address stays under its own limits.
    const auto addressOf = [](int i) { return QHostAddress(quint32(0x0A000000 + i)); };
    for (int i = 0; i < limit - 1; ++i)
        m_throttle.recordFailure(name, addressOf(i / 2));
    EXPECT_FALSE(m_throttle.isLockedOut(name, m_home));
    test_support::LogCapture log;
    m_throttle.recordFailure(name, addressOf(limit));
    EXPECT_TRUE(log.contains(QStringLiteral("Too many failed log-ins for user name \"root\" from all addresses")));
    EXPECT_TRUE(m_throttle.isLockedOut(name, m_home));
    EXPECT_TRUE(m_throttle.isLockedOut(name, QHostAddress()));
    EXPECT_FALSE(m_throttle.beginAttempt(name, m_away));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("bob"), m_home));
    // The owner's log-in clears nothing of the count of all addresses.
    m_throttle.recordSuccess(name, m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(name, m_home));

    m_now += 5 * kMinute;
    EXPECT_FALSE(m_throttle.isLockedOut(name, m_home));
    m_throttle.recordFailure(name, addressOf(100));
    EXPECT_TRUE(m_throttle.isLockedOut(name, m_home));
    // Once the hour is over, the count starts afresh.
    m_now += 60 * kMinute;
    m_throttle.recordFailure(name, addressOf(101));
    EXPECT_FALSE(m_throttle.isLockedOut(name, m_home));
}

// A directory also folds Unicode compatibility forms and case beyond ASCII:
// every spelling it matches to a locked name is locked too, from either side.
TEST_F(LoginThrottleTest, SpellingsADirectoryFoldsTogetherShareOneLock)
{
    const QString spellings[] = {QStringLiteral("victim"), QStringLiteral("\uFF56\uFF49\uFF43\uFF54\uFF49\uFF4D"),
                                 QStringLiteral("v\u0130ctim"), QStringLiteral("VICTIM")};
    for (const QString& locked : spellings) {
        SCOPED_TRACE(locked.toStdString());
        LoginThrottle throttle(limits(), [this] { return m_now; });
        for (int i = 0; i < limits().m_maxFailuresPerUserNameFromAddress; ++i)
            throttle.recordFailure(locked, m_home);
        for (const QString& other : spellings)
            EXPECT_TRUE(throttle.isLockedOut(other, m_home)) << other.toStdString();
        EXPECT_FALSE(throttle.isLockedOut(QStringLiteral("victor"), m_home));
    }
}

// A name whose normalised form grows past the key's bound (U+FDFA becomes 18
// letters) is still told apart from another by its last characters.
TEST_F(LoginThrottleTest, NamesThatGrowAsTheyAreNormalisedKeepTheirOwnLocks)
{
    const QString ligatures(250, QChar(0xFDFA));
    ASSERT_GT(ligatures.normalized(QString::NormalizationForm_KC).size(), 4000);
    failTimes(ligatures + QStringLiteral("1"), m_home, limits().m_maxFailuresPerUserNameFromAddress);
    EXPECT_TRUE(m_throttle.isLockedOut(ligatures + QStringLiteral("1"), m_home));
    EXPECT_FALSE(m_throttle.isLockedOut(ligatures + QStringLiteral("2"), m_home));
    EXPECT_FALSE(m_throttle.isLockedOut(ligatures, m_home));
}

TEST_F(LoginThrottleTest, FailuresOutsideTheWindowDoNotAddUp)
{
    failTimes(QStringLiteral("alice"), m_home, 2);
    m_now += 10 * kMinute;
    failTimes(QStringLiteral("alice"), m_home, 2);
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    m_throttle.recordFailure(QStringLiteral("alice"), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
}

TEST_F(LoginThrottleTest, AnAddressIsLockedOutAfterItsLimitOverManyNames)
{
    for (int i = 0; i < 5; ++i)
        m_throttle.recordFailure(QStringLiteral("guess%1").arg(i), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("carol"), m_home));
    // An IPv4 peer seen through a dual-stack socket is the same address.
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("carol"), QHostAddress(QStringLiteral("::ffff:192.0.2.7"))));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("carol"), m_away));
    // A road that knows no address is judged by the name alone.
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("carol"), QHostAddress()));
    m_now += 5 * kMinute;
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("carol"), m_home));
}

TEST_F(LoginThrottleTest, AnIpV6ClientIsLockedOutByItsSlash64)
{
    // Each guess from another address of one /64, all of which one client
    // may hold.
    test_support::LogCapture log;
    for (int i = 0; i < 5; ++i)
        m_throttle.recordFailure(QStringLiteral("guess%1").arg(i), QHostAddress(QStringLiteral("2001:db8:1:2::%1").arg(i + 1)));
    EXPECT_TRUE(log.contains(QStringLiteral("Too many failed log-ins from 2001:db8:1:2::/64")));
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("carol"), QHostAddress(QStringLiteral("2001:db8:1:2:ab:cd:ef:1"))));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("carol"), QHostAddress(QStringLiteral("2001:db8:1:3::1"))));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("carol"), m_home));
}

TEST_F(LoginThrottleTest, SuccessForgetsTheNamesFailuresButNotTheAddresss)
{
    failTimes(QStringLiteral("alice"), m_home, 2);
    m_throttle.recordSuccess(QStringLiteral("alice"), m_home);
    failTimes(QStringLiteral("alice"), m_home, 2);
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("alice"), m_home));
    // home has 4 failures: one more locks it out, whatever the name.
    m_throttle.recordFailure(QStringLiteral("zed"), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("zed2"), m_home));
}

// Names that fold to one key are counted together, but a success is one
// account's: "ROOT", registered beside "root", logging in between guesses at
// "root" wipes none of them.
TEST_F(LoginThrottleTest, ASuccessForgetsOnlyTheFailuresOfItsOwnSpelling)
{
    failTimes(QStringLiteral("root"), m_home, 2);
    m_throttle.recordSuccess(QStringLiteral("ROOT"), m_home);
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("root"), m_home));
    m_throttle.recordFailure(QStringLiteral("root"), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("root"), m_home));
    // The lock stands through a success of another spelling.
    m_throttle.recordSuccess(QStringLiteral("Root"), m_home);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("root"), m_home));

    // Failures of two spellings: a success takes its own off the count.
    LoginThrottle throttle(limits(), [this] { return m_now; });
    throttle.recordFailure(QStringLiteral("Root"), m_away);
    throttle.recordFailure(QStringLiteral("root"), m_away);
    throttle.recordSuccess(QStringLiteral("root"), m_away);
    throttle.recordFailure(QStringLiteral("root"), m_away);
    EXPECT_FALSE(throttle.isLockedOut(QStringLiteral("root"), m_away));
    throttle.recordFailure(QStringLiteral("Root"), m_away);
    EXPECT_TRUE(throttle.isLockedOut(QStringLiteral("root"), m_away));
    // Nor a lock that guesses of another spelling helped to reach.
    throttle.recordSuccess(QStringLiteral("root"), m_away);
    EXPECT_TRUE(throttle.isLockedOut(QStringLiteral("root"), m_away));
}

TEST_F(LoginThrottleTest, FailuresAreLoggedWithNameAndAddressAndLongNamesCut)
{
    test_support::LogCapture log;
    m_throttle.recordFailure(QStringLiteral("alice"), m_home);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("Log-in failed for user name \"alice\" from 192.0.2.7")))
        << log.messages().first().toStdString();
    failTimes(QStringLiteral("alice"), m_home, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Too many failed log-ins for user name \"alice\" from 192.0.2.7")));

    log.clear();
    m_throttle.recordFailure(QString(100000, QLatin1Char('x')), QHostAddress());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_LT(log.messages().first().size(), 300);
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("(100000 characters)")));
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("from an unknown address")));
}

TEST_F(LoginThrottleTest, DroppingStaleEntriesKeepsTheLiveOnes)
{
    // Many names sprayed from many addresses, one failure each, long ago:
    // none is locked, and the later ones still count normally.
    for (int i = 0; i < 5000; ++i) {
        m_throttle.recordFailure(QStringLiteral("name%1").arg(i), QHostAddress(quint32(0x0A000000 + i)));
        m_now += 1000;
    }
    m_now += 10 * kMinute;
    failTimes(QStringLiteral("name1"), QHostAddress(quint32(0x0A000001)), 3);
    EXPECT_TRUE(m_throttle.isLockedOut(QStringLiteral("name1"), QHostAddress(quint32(0x0A000001))));
    EXPECT_FALSE(m_throttle.isLockedOut(QStringLiteral("name2"), QHostAddress(quint32(0x0A000002))));
}

namespace {

// Attempts whose outcome comes later count against the limit while they
// wait: with as many waiting as the limit, the next is refused; once they
// end as successes the name is free again.
TEST_F(LoginThrottleTest, WaitingAttemptsCountAgainstTheLimit)
{
    const QString name = QStringLiteral("dora");
    const int limit = limits().m_maxFailuresPerUserNameFromAddress;
    for (int i = 0; i < limit; ++i)
        ASSERT_TRUE(m_throttle.beginAttempt(name.toUpper(), m_home)) << i;
    EXPECT_FALSE(m_throttle.beginAttempt(name, m_home));
    EXPECT_FALSE(m_throttle.isLockedOut(name, m_home)) << "nothing has failed yet";
    for (int i = 0; i < limit; ++i) {
        m_throttle.endAttempt(name.toUpper(), m_home);
        m_throttle.recordSuccess(name, m_home);
    }
    m_throttle.endAttempt(name, m_home); // one end too many changes nothing
    EXPECT_TRUE(m_throttle.beginAttempt(name, m_home));
}

} // namespace
