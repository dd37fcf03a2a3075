#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationThrottle.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace impl = network_message_processor_impl;

namespace {

using Pool = impl::EmailAddressVerificationDataPool;

// The peer address key codes are quoted from, unless a test names another.
const QString kPeer = QStringLiteral("192.0.2.1");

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

TEST_F(EmailAddressVerificationDataPoolTest, CodesAreSixteenHexDigitsAndOnePerMailbox)
{
    const auto first = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(first.m_verificationCode).hasMatch());
    EXPECT_EQ(first.m_createdUtcMillis, m_now);
    EXPECT_FALSE(first.toString().contains(first.m_verificationCode));

    // A name may wait for codes of several mailboxes; each mailbox has one.
    const auto second = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("y@example.org"));
    ASSERT_EQ(m_pool->verificationDataList().size(), 2);
    EXPECT_FALSE(m_pool->matchVerificationCode(kPeer, QStringLiteral("x@example.org"), first.m_verificationCode).isNull());
    // Another name for the same mailbox, spelt otherwise, takes it over.
    m_pool->createVerificationData(QStringLiteral("bob"), QStringLiteral("Y@Example.org"));
    ASSERT_EQ(m_pool->verificationDataList().size(), 2);
    EXPECT_TRUE(m_pool->matchVerificationCode(kPeer, QStringLiteral("y@example.org"), second.m_verificationCode).isNull());
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("BOB")).isNull());
    EXPECT_FALSE(m_pool->findByUserName(QStringLiteral("bob")).isNull());
}

TEST_F(EmailAddressVerificationDataPoolTest, RecordLivesExactlyItsLifetime)
{
    const auto data = m_pool->createVerificationData(QStringLiteral("ann"), QStringLiteral("x@example.org"));
    m_now += Pool::kLifetimeMillis;
    m_pool->service();
    EXPECT_FALSE(m_pool->matchVerificationCode(kPeer, QStringLiteral("x@example.org"), data.m_verificationCode).isNull());
    m_now += 1;
    m_pool->service();
    EXPECT_TRUE(m_pool->findByUserName(QStringLiteral("ann")).isNull());
}

// Wrong codes close a mailbox's code to the peer that quoted them, to no
// one else: a stranger's guesses cannot use up the code in the owner's mail.
TEST_F(EmailAddressVerificationDataPoolTest, WrongGuessesCloseTheCodeToTheGuessingPeerOnly)
{
    const QString address = QStringLiteral("x@example.org");
    const auto data = m_pool->createVerificationData(QStringLiteral("ann"), address);
    const QString stranger = QStringLiteral("192.0.2.7");
    for (int i = 1; i < Pool::kMaxFailedGuessCount; ++i)
        EXPECT_TRUE(m_pool->matchVerificationCode(stranger, address, QStringLiteral("0000000000000000")).isNull());
    // A right code still counts until the last wrong guess.
    EXPECT_FALSE(m_pool->matchVerificationCode(stranger, address, data.m_verificationCode).isNull());
    EXPECT_TRUE(m_pool->matchVerificationCode(stranger, address, QStringLiteral("0000000000000000")).isNull());
    EXPECT_TRUE(m_pool->matchVerificationCode(stranger, address, data.m_verificationCode).isNull());
    // The owner, under any spelling of the mailbox, and whatever name.
    const auto owners = m_pool->matchVerificationCode(kPeer, QStringLiteral("X@EXAMPLE.org"), data.m_verificationCode);
    ASSERT_FALSE(owners.isNull());
    EXPECT_EQ(owners.m_emailAddress, address);
    EXPECT_EQ(owners.m_userName, QStringLiteral("ann"));
    EXPECT_TRUE(m_pool->matchVerificationCode(kPeer, QStringLiteral("x2@example.org"), data.m_verificationCode).isNull());
}

// Until its mail is delivered or fails, a code neither expires nor lets its
// mailbox be mailed again; once delivered it lives its lifetime from then on,
// and a failed mail frees the mailbox at once.
TEST_F(EmailAddressVerificationDataPoolTest, AMailBeingTriedHoldsItsCodeAndMailboxUntilItsOutcome)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    const QString address = QStringLiteral("x@example.org");
    const QString key = impl::emailAddressKey(address);
    const auto mailed = m_pool->requestVerificationData(QStringLiteral("ann"), address, &outcome);
    ASSERT_EQ(outcome, Outcome::MailCode);
    EXPECT_TRUE(mailed.m_isBeingMailed);
    m_now += 3 * Pool::kLifetimeMillis;
    m_pool->service();
    const auto again = m_pool->requestVerificationData(QStringLiteral("bob"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::CodeAlreadyMailed);
    EXPECT_EQ(again.m_verificationCode, mailed.m_verificationCode);

    m_pool->setMailDelivered(key);
    m_now += Pool::kLifetimeMillis;
    m_pool->requestVerificationData(QStringLiteral("bob"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::CodeAlreadyMailed);
    EXPECT_FALSE(m_pool->matchVerificationCode(kPeer, address, mailed.m_verificationCode).isNull());
    m_now += 1;
    EXPECT_TRUE(m_pool->matchVerificationCode(kPeer, address, mailed.m_verificationCode).isNull());
    const auto next = m_pool->requestVerificationData(QStringLiteral("bob"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    EXPECT_NE(next.m_verificationCode, mailed.m_verificationCode);

    // A mail that failed for good: no code, and the next request mails.
    m_pool->setMailFailed(key);
    EXPECT_TRUE(m_pool->matchVerificationCode(kPeer, address, next.m_verificationCode).isNull());
    EXPECT_TRUE(m_pool->verificationDataList().isEmpty());
    m_pool->requestVerificationData(QStringLiteral("carl"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
}

// A mailbox gets one mail within the lifetime of the last, whatever names
// ask for it, however they move on, and in whichever spelling; a code that
// registered an account is gone, its mailbox stays mailed.
TEST_F(EmailAddressVerificationDataPoolTest, AMailboxIsMailedOnceWithinTheLifetime)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    const QString address = QStringLiteral("x@example.org");
    const auto mailed = m_pool->requestVerificationData(QStringLiteral("ann"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    m_pool->setMailDelivered(impl::emailAddressKey(address));
    m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("y@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
    for (const char* spelling : {"x@example.org", "X@Example.ORG", "\xef\xbd\x98@example.org", "x@\xef\xbd\x85xample.org"}) {
        const auto reused = m_pool->requestVerificationData(QStringLiteral("carl"), QString::fromUtf8(spelling), &outcome);
        EXPECT_EQ(outcome, Outcome::CodeAlreadyMailed) << spelling;
        EXPECT_EQ(reused.m_verificationCode, mailed.m_verificationCode) << spelling;
        EXPECT_EQ(reused.m_emailAddress, address) << spelling;
    }

    m_now += 1000;
    m_pool->removeVerificationData(impl::emailAddressKey(address));
    EXPECT_TRUE(m_pool->requestVerificationData(QStringLiteral("dan"), address, &outcome).isNull());
    EXPECT_EQ(outcome, Outcome::AddressMailedRecently);
    m_now += Pool::kLifetimeMillis;
    m_pool->requestVerificationData(QStringLiteral("dan"), address, &outcome);
    EXPECT_EQ(outcome, Outcome::MailCode);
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

// The mailboxes mailed within the lifetime, or being mailed, count as
// pending codes do, also once their codes are gone.
TEST_F(EmailAddressVerificationDataPoolTest, MailboxesMailedWithinTheLifetimeAreCappedAsPendingCodes)
{
    using Outcome = Pool::CodeRequestOutcome;
    Outcome outcome = Outcome::PoolFull;
    for (qsizetype i = 0; i < Pool::kMaxPendingCount; ++i) {
        const auto data =
            m_pool->requestVerificationData(QStringLiteral("mover"), QStringLiteral("u%1@example.org").arg(i), &outcome);
        ASSERT_EQ(outcome, Outcome::MailCode) << i;
        if (i % 2 == 0) {
            m_pool->setMailDelivered(data.m_addressKey);
            m_pool->removeVerificationData(data.m_addressKey);
        }
    }
    EXPECT_EQ(m_pool->verificationDataList().size(), Pool::kMaxPendingCount / 2);
    EXPECT_TRUE(m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("a@example.org"), &outcome).isNull());
    EXPECT_EQ(outcome, Outcome::PoolFull);
    // The delivered ones leave at the end of their lifetime; those still
    // being mailed stay.
    m_now += Pool::kLifetimeMillis + 1;
    for (qsizetype i = 0; i < Pool::kMaxPendingCount / 2; ++i) {
        m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("a%1@example.org").arg(i), &outcome);
        ASSERT_EQ(outcome, Outcome::MailCode) << i;
    }
    m_pool->requestVerificationData(QStringLiteral("ann"), QStringLiteral("a@example.org"), &outcome);
    EXPECT_EQ(outcome, Outcome::PoolFull);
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
    EXPECT_TRUE(m_pool->matchVerificationCode(kPeer, QStringLiteral("x@example.org"), data.m_verificationCode).isNull());
    EXPECT_TRUE(m_pool->verificationDataList().isEmpty());
}

// Spellings that mail delivery takes to one mailbox share a key: the domain
// by its ASCII form, letter case and compatibility forms folded.
TEST(EmailAddressKeyTest, SpellingsOfOneMailboxShareAKey)
{
    const QString key = impl::emailAddressKey(QString::fromUtf8("victim@b\xc3\xbc" "cher.example"));
    EXPECT_EQ(key, QStringLiteral("victim@xn--bcher-kva.example"));
    for (const char* spelling : {
             "victim@xn--bcher-kva.example",
             "VICTIM@B\xc3\x9c" "CHER.EXAMPLE",
             "victim@XN--BCHER-KVA.example",
             // Fullwidth letters in the local part and in the domain.
             "\xef\xbd\x96\xef\xbd\x89\xef\xbd\x83\xef\xbd\x94\xef\xbd\x89\xef\xbd\x8d@b\xc3\xbc" "cher.example",
             "victim@\xef\xbd\x82\xc3\xbc\xef\xbd\x83\xef\xbd\x88\xef\xbd\x85\xef\xbd\x92.example",
             // u and a combining diaeresis.
             "victim@bu\xcc\x88" "cher.example",
         }) {
        EXPECT_EQ(impl::emailAddressKey(QString::fromUtf8(spelling)), key) << spelling;
    }
    for (const char* other : {"victim@bucher.example", "victim2@b\xc3\xbc" "cher.example", "victim@b\xc3\xbc" "cher.exampl"})
        EXPECT_NE(impl::emailAddressKey(QString::fromUtf8(other)), key) << other;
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
        {QString::fromUtf8("ann@b\xc3\xbc" "cher.example"), true},
        // Its ASCII form would be a label beyond 63 characters.
        {QStringLiteral("ann@") + QString(60, QChar(0xfc)) + QStringLiteral(".org"), false},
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
