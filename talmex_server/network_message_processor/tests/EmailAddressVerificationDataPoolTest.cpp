#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationThrottle.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace impl = network_message_processor_impl;

namespace {

using Pool = impl::EmailAddressVerificationDataPool;

class EmailAddressVerificationDataPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pool = Pool::instance(&m_server);
        m_pool->setClockForTests([this] { return m_now; });
    }

    QObject m_server;
    Pool* m_pool = nullptr;
    qint64 m_now = 5000000;
};

TEST_F(EmailAddressVerificationDataPoolTest, OnePoolPerParent)
{
    EXPECT_EQ(Pool::instance(&m_server), m_pool);
    QObject other;
    EXPECT_NE(Pool::instance(&other), m_pool);
    EXPECT_EQ(m_pool->objectName(), QStringLiteral("network_message_processor_impl::EmailAddressVerificationDataPool"));
}

TEST_F(EmailAddressVerificationDataPoolTest, CodesAreSixteenHexDigitsAndOnePerNameAndAddress)
{
    const auto first = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(first.m_verificationCode).hasMatch());
    EXPECT_EQ(first.m_createdUtcMillis, m_now);
    EXPECT_FALSE(first.toString().contains(first.m_verificationCode));

    const auto second = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("y@example.org"));
    ASSERT_EQ(m_pool->verificationDataList().size(), 1);
    EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                               first.m_verificationCode));
    // Another name for the same address takes it over.
    m_pool->createVerificationData(QStringLiteral("bob"), QStringLiteral("y@example.org"));
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("BOB")).isNull());
    EXPECT_FALSE(m_pool->findByUserName(QStringLiteral("bob")).isNull());
    EXPECT_NE(second.m_verificationCode, QString());
}

TEST_F(EmailAddressVerificationDataPoolTest, RecordLivesExactlyFiveMinutes)
{
    const auto data = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    m_now += Pool::kLifetimeMillis;
    m_pool->service();
    EXPECT_TRUE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                              data.m_verificationCode));
    m_now += 1;
    m_pool->service();
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
}

TEST_F(EmailAddressVerificationDataPoolTest, WrongGuessesUseTheCodeUp)
{
    const auto data = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    for (int i = 1; i < Pool::kMaxFailedGuessCount; ++i)
        EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                                   QStringLiteral("0000000000000000")));
    // A right code still counts until the last wrong guess.
    EXPECT_TRUE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                              data.m_verificationCode));
    EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("X@example.org"),
                                               data.m_verificationCode));
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
    EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                               data.m_verificationCode));
}

// A code used up by wrong guesses, whoever made them, is gone; its address
// is mailed a new code once the mail interval is over, not before.
TEST_F(EmailAddressVerificationDataPoolTest, AUsedUpCodeLetsItsAddressBeMailedAgainAfterTheInterval)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    const auto mailed =
        m_pool->requestVerificationData(QStringLiteral("throwaway"), QStringLiteral("x@example.org"), &outcome);
    ASSERT_EQ(outcome, Outcome::MailCode);
    for (int i = 0; i < Pool::kMaxFailedGuessCount; ++i)
        EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("throwaway"), QStringLiteral("x@example.org"),
                                                   QStringLiteral("0000000000000000")));
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("throwaway")).isNull());
    EXPECT_TRUE(m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"), &outcome).isNull());
    EXPECT_EQ(outcome, Outcome::AddressMailedRecently);
    m_now = mailed.m_createdUtcMillis + Pool::kMailIntervalMillis + 1;
    const auto fresh = m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    EXPECT_NE(fresh.m_verificationCode, mailed.m_verificationCode);
    EXPECT_EQ(fresh.m_failedGuessCount, 0);
    EXPECT_TRUE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                              fresh.m_verificationCode));
}

TEST_F(EmailAddressVerificationDataPoolTest, PendingCodesAreCapped)
{
    for (qsizetype i = 0; i < Pool::kMaxPendingCount; ++i)
        ASSERT_FALSE(m_pool->createVerificationData(QStringLiteral("u%1").arg(i), QStringLiteral("u%1@example.org").arg(i))
                         .isNull());
    EXPECT_TRUE(m_pool->createVerificationData(QStringLiteral("one-more"), QStringLiteral("m@example.org")).isNull());
    // Replacing a pending record still works, and expiry makes room.
    EXPECT_FALSE(m_pool->createVerificationData(QStringLiteral("u1"), QStringLiteral("u1@example.org")).isNull());
    m_now += Pool::kLifetimeMillis + 1;
    EXPECT_FALSE(m_pool->createVerificationData(QStringLiteral("one-more"), QStringLiteral("m@example.org")).isNull());
    EXPECT_EQ(m_pool->verificationDataList().size(), 1);
}

// The addresses mailed within the interval count as pending codes do, also
// when one name moving from address to address keeps a single record.
TEST_F(EmailAddressVerificationDataPoolTest, AddressesMailedWithinTheIntervalAreCappedAsPendingCodes)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    for (qsizetype i = 0; i < Pool::kMaxPendingCount; ++i) {
        m_pool->requestVerificationData(QStringLiteral("mover"), QStringLiteral("u%1@example.org").arg(i), &outcome);
        ASSERT_EQ(outcome, Outcome::MailCode) << i;
    }
    EXPECT_EQ(m_pool->verificationDataList().size(), 1);
    EXPECT_TRUE(m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("a@example.org"), &outcome).isNull());
    EXPECT_EQ(outcome, Outcome::PoolFull);
    m_now += Pool::kMailIntervalMillis + 1;
    m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("a@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
}

TEST_F(EmailAddressVerificationDataPoolTest, ServiceTimerIsCoarseAndEveryUseDropsExpiredRecords)
{
    const QList<QTimer*> timers = m_pool->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.first()->isActive());
    EXPECT_GE(timers.first()->interval(), 1000);

    const auto data = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    m_now += Pool::kLifetimeMillis + 1;
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
    EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                               data.m_verificationCode));
    EXPECT_TRUE(m_pool->verificationDataList().isEmpty());
}

TEST_F(EmailAddressVerificationDataPoolTest, AnAddressIsMailedOnceWithinTheInterval)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    const auto mailed = m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    EXPECT_FALSE(m_pool->matchVerificationCode(QStringLiteral("ann"), QStringLiteral("x@example.org"),
                                               QStringLiteral("0000000000000000")));

    // Another name for the address (in another letter case too) takes over
    // the code that went out, with the guesses it has used.
    m_now += 1000;
    const auto reused = m_pool->requestVerificationData(QStringLiteral("bob"), QStringLiteral("x@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::CodeAlreadyMailed);
    EXPECT_EQ(reused.m_verificationCode, mailed.m_verificationCode);
    EXPECT_EQ(reused.m_createdUtcMillis, mailed.m_createdUtcMillis);
    EXPECT_EQ(reused.m_failedGuessCount, 1);
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
    EXPECT_TRUE(m_pool->matchVerificationCode(QStringLiteral("bob"), QStringLiteral("x@example.org"),
                                              mailed.m_verificationCode));

    // Once the name has moved on, its code is gone, but the address was
    // mailed all the same: neither another name nor another spelling gets a
    // mail to it before the interval is over.
    m_pool->requestVerificationData(QStringLiteral("bob"), QStringLiteral("y@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    for (const char* name : {"carl", "bob"}) {
        EXPECT_TRUE(m_pool->requestVerificationData(QString::fromLatin1(name), QStringLiteral("x@example.org"), &outcome)
                        .isNull());
        EXPECT_EQ(outcome, Outcome::AddressMailedRecently) << name;
    }
    EXPECT_TRUE(m_pool->requestVerificationData(QStringLiteral("dan"), QStringLiteral("X@Example.org"), &outcome)
                    .isNull());
    EXPECT_EQ(outcome, Outcome::AddressMailedRecently);
    m_now = mailed.m_createdUtcMillis + Pool::kMailIntervalMillis + 1;
    const auto again = m_pool->requestVerificationData(QStringLiteral("bob"), QStringLiteral("x@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    EXPECT_NE(again.m_verificationCode, mailed.m_verificationCode);


    // A mail that did not go out is sent again at the next request.
    m_pool->forgetMailTo(QStringLiteral("x@example.org"));
    m_pool->requestVerificationData(QStringLiteral("bob"), QStringLiteral("x@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
}

TEST(SlidingWindowCounterTest, AKeyIsFullWithinAnyWindowOfItsLimit)
{
    impl::SlidingWindowCounter counter(3, 1000);
    for (qint64 at : {0, 10, 20}) {
        EXPECT_FALSE(counter.isFull(QStringLiteral("a"), at));
        counter.add(QStringLiteral("a"), at);
    }
    EXPECT_TRUE(counter.isFull(QStringLiteral("a"), 999));
    EXPECT_FALSE(counter.isFull(QStringLiteral("b"), 999));
    // The oldest leaves the window: room for one.
    EXPECT_FALSE(counter.isFull(QStringLiteral("a"), 1000));
    counter.add(QStringLiteral("a"), 1000);
    EXPECT_TRUE(counter.isFull(QStringLiteral("a"), 1009));
    EXPECT_FALSE(counter.isFull(QStringLiteral("a"), 1010));
}

TEST(EmailAddressFormTest, OnlyPlausibleMailboxAddressesPass)
{
    struct Case {
        QString address;
        bool isPlausible;
    };
    const Case cases[] = {
        {QStringLiteral("ann@example.org"), true},
        {QStringLiteral("ann.b+tag@mail.example-corp.co.uk"), true},
        {QStringLiteral("ann@example.org\r\nRCPT TO:<x@y.org>"), false},
        {QStringLiteral("ann@example.org\n"), false},
        {QStringLiteral("ann@@example.org"), false},
        {QStringLiteral("ann@x@example.org"), false},
        {QStringLiteral("annexample.org"), false},
        {QStringLiteral("@example.org"), false},
        {QStringLiteral("ann@"), false},
        {QStringLiteral("ann@localhost"), false},
        {QStringLiteral("ann@-example.org"), false},
        {QStringLiteral("ann@example..org"), false},
        {QStringLiteral("a nn@example.org"), false},
        {QStringLiteral("<ann>@example.org"), false},
        {QString(65, u'a') + QStringLiteral("@example.org"), false},
        {QStringLiteral("ann@") + QString(250, u'a') + QStringLiteral(".org"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(impl::isPlausibleEmailAddress(c.address), c.isPlausible) << c.address.toStdString();
}

} // namespace
