#include "EndToEndFixture.h"

#include "SmtpPeer.h"
#include "TestCertificates.h"
#include "engine/ServerPropertyEngine.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace talmex_server_app_test {
namespace {

using CodeError = csp::SendEmailAddressVerificationCodeError;
using RegistrationError = csp::UserSelfRegistrationError;

const QString kMailUser = QStringLiteral("mailer");
const QString kMailPassword = QStringLiteral("mail-secret");
const QString kNewPassword = QStringLiteral("Fresh-Passw0rd!");

// The server program mails self-registration codes through a real aiosmtpd
// (STARTTLS). The program trusts the CAs of the system's folders only, so it
// runs in a mount namespace of its own whose /etc/ssl/certs holds the test CA
// alone (root, as CI runs, may make one; elsewhere the test is skipped).
class SelfRegistrationEndToEndTest : public MessengerEndToEndTest {
protected:
    void SetUp() override
    {
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "no mount namespace can be made here";
        const test_support::TestCertificates* certificates = SmtpPeer::trustedTestCertificates();
        ASSERT_TRUE(certificates);
        ASSERT_TRUE(m_caDir.isValid());
        ASSERT_TRUE(QFile::copy(certificates->caCertificatePath, m_caDir.filePath(QStringLiteral("test-ca.pem"))));
        QJsonObject config = peerSwitches();
        config[QStringLiteral("mode")] = QStringLiteral("starttls");
        config[QStringLiteral("smtputf8")] = true;
        config[QStringLiteral("cert")] = certificates->serverCertificatePath;
        config[QStringLiteral("key")] = certificates->serverKeyPath;
        config[QStringLiteral("user")] = kMailUser;
        config[QStringLiteral("password")] = kMailPassword;
        ASSERT_TRUE(m_peer.start(config));
        MessengerEndToEndTest::SetUp();
    }

    void prepareStorage(Engine* engine) override
    {
        engine->serverPropertyEngine()->setSmtpServerOptions(
            SmtpServerOptions(QStringLiteral("127.0.0.1"), m_peer.port(), kMailUser, kMailPassword,
                              QStringLiteral("talmex@example.org"), QString(), false, false));
        engine->serverPropertyEngine()->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, true));
    }

    // What the mail server does besides accepting every mail.
    virtual QJsonObject peerSwitches() const { return {}; }

    QStringList serverCommandPrefix() const override
    {
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""), m_caDir.path()};
    }

    QSharedPointer<csp::SendEmailAddressVerificationCodeResponse> askCode(BinaryProtocolClient& client,
                                                                         const QString& name, const QString& address)
    {
        return client.exchange<csp::SendEmailAddressVerificationCodeResponse>(
            csp::SendEmailAddressVerificationCodeRequest(csp::Request::nextRequestId(), name, address));
    }

    bool checkCode(BinaryProtocolClient& client, const QString& name, const QString& address, const QString& code)
    {
        const auto checked = client.exchange<csp::CheckEmailAddressVerificationCodeResponse>(
            csp::CheckEmailAddressVerificationCodeRequest(csp::Request::nextRequestId(), name, address, code));
        EXPECT_TRUE(checked);
        return checked && checked->isVerificationCodeValid();
    }

    RegistrationError registerUser(BinaryProtocolClient& client, const QString& name, const QString& address,
                                   const QString& code)
    {
        const auto registered = client.exchange<csp::UserSelfRegistrationResponse>(csp::UserSelfRegistrationRequest(
            csp::Request::nextRequestId(), name, kNewPassword, address, code));
        EXPECT_TRUE(registered);
        return registered ? registered->userSelfRegistrationError() : RegistrationError::UnspecifiedError;
    }

    int mailsTo(const QString& address)
    {
        return m_peer.eventArgs(QStringLiteral("rcpt")).count(QStringLiteral("TO:<") + address + u'>');
    }

    // The code in the last mail that arrived.
    QString mailedCode()
    {
        const QString body = m_peer.lastMessageText();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Your verification code is: ([0-9a-f]{16})\\s*$")).match(body);
        EXPECT_TRUE(match.hasMatch()) << body.toStdString();
        return match.captured(1);
    }

    QTemporaryDir m_caDir;
    SmtpPeer m_peer;
};

// One throw-away name asks for a victim's address and a decoy's in turn,
// from several peers and in another letter case: the victim gets one mail,
// and every request is answered as that mail went out.
TEST_F(SelfRegistrationEndToEndTest, AnAddressGetsOneMailWhateverNamesAndPeersAsk)
{
    const QString victim = QStringLiteral("victim@example.com");
    const QString decoy = QStringLiteral("decoy@example.com");
    const struct {
        const char* m_peer;
        QString m_address;
    } steps[] = {
        {"127.0.0.11", victim},
        {"127.0.0.11", decoy},
        {"127.0.0.11", victim},
        {"127.0.0.12", decoy},
        {"127.0.0.12", victim},
        {"127.0.0.13", QStringLiteral("Victim@Example.COM")},
        {"127.0.0.13", victim},
    };
    std::map<std::string, std::unique_ptr<BinaryProtocolClient>> clients;
    for (const auto& step : steps) {
        auto& client = clients[step.m_peer];
        if (!client)
            client = newClient(QString::fromLatin1(step.m_peer));
        const auto sent = askCode(*client, QStringLiteral("throwaway"), step.m_address);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError)
            << step.m_peer << " " << step.m_address.toStdString() << ": " << sent->errorString().toStdString();
    }
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(mailsTo(victim), 1);
    EXPECT_EQ(mailsTo(decoy), 1);
}

// The spellings of one mailbox (its international domain in Unicode and in
// its ASCII form, other letter cases, fullwidth letters) get one mail between
// them, and its code registers under any of them.
TEST_F(SelfRegistrationEndToEndTest, OneMailboxGetsOneMailWhateverItsSpelling)
{
    const QString mailed = QString::fromUtf8("victim@b\xc3\xbc" "cher.example");
    const char* const otherSpellings[] = {
        "victim@xn--bcher-kva.example",
        "VICTIM@B\xc3\x9c" "CHER.EXAMPLE",
        "victim@XN--BCHER-KVA.example",
        "\xef\xbd\x96\xef\xbd\x89\xef\xbd\x83\xef\xbd\x94\xef\xbd\x89\xef\xbd\x8d@b\xc3\xbc" "cher.example",
        "victim@\xef\xbd\x82\xc3\xbc\xef\xbd\x83\xef\xbd\x88\xef\xbd\x85\xef\xbd\x92.example",
    };
    const auto first = newClient(QStringLiteral("127.0.0.41"));
    const auto sent = askCode(*first, QStringLiteral("first"), mailed);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 1));
    const QString code = mailedCode();
    int peer = 42;
    for (const char* spelling : otherSpellings) {
        const auto client = newClient(QStringLiteral("127.0.0.%1").arg(peer++));
        const auto again = askCode(*client, QStringLiteral("other"), QString::fromUtf8(spelling));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::NoError)
            << spelling << ": " << again->errorString().toStdString();
    }
    // A mail to another mailbox comes after any further one to the first.
    const auto marker = askCode(*first, QStringLiteral("marker"), QStringLiteral("marker@example.com"));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(m_peer.eventArgs(QStringLiteral("rcpt")).size(), 2) << m_peer.eventArgs(QStringLiteral("rcpt")).join(u' ').toStdString();
    EXPECT_EQ(mailsTo(mailed), 1);
    EXPECT_EQ(registerUser(*first, QStringLiteral("victim"), QString::fromUtf8(otherSpellings[0]), code),
              RegistrationError::NoError);
}

// A stranger asks for a code to the victim's address under a throw-away
// name, quotes wrong codes until the code is closed to it, and moves the
// name to another address: the victim's own request is answered as the mail
// went out, and the code in that mail registers the victim's own name.
TEST_F(SelfRegistrationEndToEndTest, AStrangersRequestsAndGuessesDoNotKeepTheOwnerFromRegistering)
{
    const QString victim = QStringLiteral("victim@example.com");
    const auto stranger = newClient(QStringLiteral("127.0.0.31"));
    const auto strangerSent = askCode(*stranger, QStringLiteral("throwaway"), victim);
    ASSERT_TRUE(strangerSent);
    ASSERT_EQ(strangerSent->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 1));
    const QString code = mailedCode();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(checkCode(*stranger, QStringLiteral("throwaway"), victim, QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0'))));
    const auto moved = askCode(*stranger, QStringLiteral("throwaway"), QStringLiteral("decoy@example.com"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->sendEmailAddressVerificationCodeError(), CodeError::NoError);

    const auto owner = newClient(QStringLiteral("127.0.0.32"));
    const auto ownerSent = askCode(*owner, QStringLiteral("victim"), victim);
    ASSERT_TRUE(ownerSent);
    EXPECT_EQ(ownerSent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << ownerSent->errorString().toStdString();
    EXPECT_TRUE(checkCode(*owner, QStringLiteral("victim"), victim, code));
    EXPECT_EQ(registerUser(*owner, QStringLiteral("victim"), victim, code), RegistrationError::NoError);
    const auto session = logIn(*newClient(), QStringLiteral("victim"), kNewPassword);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status(), LoginResponseStatus::Success);
    // The code registered one account; the stranger's copy of the request
    // (had it the code) registers no other.
    EXPECT_EQ(registerUser(*stranger, QStringLiteral("throwaway"), victim, code),
              RegistrationError::EmailAddressVerificationFailed);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(mailsTo(victim), 1);
}

// Peers of one /24, each within its own limits, get at most 50 codes mailed
// between them; a peer of another range is mailed still.
TEST_F(SelfRegistrationEndToEndTest, OnePeerRangeGetsAtMostFiftyMails)
{
    constexpr int kPerRange = 50;
    constexpr int kPerPeer = 10;
    constexpr int kPerConnection = 3;
    int mailedCount = 0;
    for (int peer = 0; peer <= kPerRange / kPerPeer; ++peer) {
        const QString peerAddress = QStringLiteral("127.0.0.%1").arg(21 + peer);
        std::unique_ptr<BinaryProtocolClient> client;
        for (int i = 0; i < kPerPeer; ++i) {
            if (i % kPerConnection == 0)
                client = newClient(peerAddress);
            const QString name = QStringLiteral("fresh%1x%2").arg(peer).arg(i);
            const auto sent = askCode(*client, name, name + QStringLiteral("@example.com"));
            ASSERT_TRUE(sent);
            if (sent->sendEmailAddressVerificationCodeError() == CodeError::NoError)
                ++mailedCount;
        }
    }
    EXPECT_EQ(mailedCount, kPerRange);
    const auto visitor = newClient(QStringLiteral("127.0.1.1"));
    const auto sent = askCode(*visitor, QStringLiteral("visitor"), QStringLiteral("visitor@example.com"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), kPerRange + 1, 60000));
    EXPECT_EQ(m_peer.eventArgs(QStringLiteral("rcpt")).size(), kPerRange + 1);
}

// A user holds an address with an international domain: no other spelling of
// its mailbox (the domain's ASCII form, other letter cases, fullwidth
// letters) gets a code for another account, and nothing is mailed.
class HeldAddressEndToEndTest : public SelfRegistrationEndToEndTest {
protected:
    const QString kHeld = QString::fromUtf8("holder@b\xc3\xbc" "cher.example");

    void prepareStorage(Engine* engine) override
    {
        SelfRegistrationEndToEndTest::prepareStorage(engine);
        UserProperties properties;
        properties.setEmailAddress(kHeld);
        const qint64 userId = engine->userEngine()->nextUserId();
        engine->userEngine()->createUser(User(userId, QStringLiteral("holder"), User::hashPassword(kNewPassword),
                                              UserStatus::Active, false, properties, 1, 1));
    }
};

TEST_F(HeldAddressEndToEndTest, NoSpellingOfAHeldMailboxGetsACode)
{
    const char* const spellings[] = {
        "holder@b\xc3\xbc" "cher.example",
        "holder@xn--bcher-kva.example",
        "HOLDER@B\xc3\x9c" "CHER.EXAMPLE",
        "holder@XN--BCHER-KVA.example",
        "\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x8c\xef\xbd\x84\xef\xbd\x85\xef\xbd\x92@b\xc3\xbc" "cher.example",
        "holder@\xef\xbd\x82\xc3\xbc\xef\xbd\x83\xef\xbd\x88\xef\xbd\x85\xef\xbd\x92.example",
    };
    int peer = 51;
    for (const char* spelling : spellings) {
        const auto client = newClient(QStringLiteral("127.0.0.%1").arg(peer));
        const auto sent = askCode(*client, QStringLiteral("second%1").arg(peer++), QString::fromUtf8(spelling));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::EmailAddressIsAlreadyInUse)
            << spelling << ": " << sent->errorString().toStdString();
    }
    // A mail to another mailbox comes after any to the held one.
    const auto marker = askCode(*newClient(QStringLiteral("127.0.0.60")), QStringLiteral("marker"),
                                QStringLiteral("marker@example.com"));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 1));
    EXPECT_EQ(m_peer.eventArgs(QStringLiteral("rcpt")).size(), 1)
        << m_peer.eventArgs(QStringLiteral("rcpt")).join(u' ').toStdString();
}

// An address of combining marks (up to the frame bound before log-in) is
// longer than a mailbox can be: the code check and the registration refuse
// it without normalising it. Each peer's ten guesses cost the server far
// less than the tenth of a second of main-thread work each took before.
TEST_F(SelfRegistrationEndToEndTest, AnAddressLongerThanAMailboxIsNotNormalisedByAGuess)
{
    const QString address = QStringLiteral("a@") + QString(2700, QChar(0x0F73)) + QStringLiteral(".org");
    const auto checker = newClient(QStringLiteral("127.0.0.71"));
    const auto registrant = newClient(QStringLiteral("127.0.0.72"));
    const double cpuBefore = test_support::processCpuSeconds(m_server.processId());
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(checkCode(*checker, QStringLiteral("checker"), address, QStringLiteral("0123456789abcdef")));
        EXPECT_EQ(registerUser(*registrant, QStringLiteral("registrant"), address, QStringLiteral("0123456789abcdef")),
                  RegistrationError::EmailAddressVerificationFailed);
    }
    EXPECT_LT(test_support::processCpuSeconds(m_server.processId()) - cpuBefore, 1.0);
}

// A user holds an address far longer than a mailbox (stored before profiles
// were checked): kept and shown as it is, and never normalised again by the
// code requests of others, which look one key up.
class LongHeldAddressEndToEndTest : public SelfRegistrationEndToEndTest {
protected:
    const QString kHeld = u'a' + QString(16000, QChar(0x0F73)) + QStringLiteral("@x.org");

    void prepareStorage(Engine* engine) override
    {
        SelfRegistrationEndToEndTest::prepareStorage(engine);
        UserProperties properties;
        properties.setEmailAddress(kHeld);
        m_holderId = engine->userEngine()->nextUserId();
        engine->userEngine()->createUser(User(m_holderId, QStringLiteral("holder"), User::hashPassword(kNewPassword),
                                              UserStatus::Active, false, properties, 1, 1));
    }

    qint64 m_holderId = -1;
};

TEST_F(LongHeldAddressEndToEndTest, CodeRequestsDoNotNormaliseEveryHeldAddress)
{
    const double cpuBefore = test_support::processCpuSeconds(m_server.processId());
    for (int peer = 81; peer <= 82; ++peer) {
        const auto sent = askCode(*newClient(QStringLiteral("127.0.0.%1").arg(peer)),
                                  QStringLiteral("visitor%1").arg(peer), QStringLiteral("visitor%1@example.com").arg(peer));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    }
    EXPECT_LT(test_support::processCpuSeconds(m_server.processId()) - cpuBefore, 1.5);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 2));

    const auto holder = newClient();
    const auto session = logIn(*holder, QStringLiteral("holder"), kNewPassword);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->status(), LoginResponseStatus::Success);
    const auto users = holder->exchange<csp::UsersByUserIdsResponse>(
        csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(QList<qint64>{m_holderId})));
    ASSERT_TRUE(users);
    ASSERT_EQ(users->users().size(), 1);
    EXPECT_EQ(users->users().users().first().properties().firstEmailAddress(), kHeld);
}

// Code mails against a mail server that refuses the first mail for now (451,
// as greylisting does) and one recipient every time, with the answer
// time-out of code requests, the SMTP retry delay and the code lifetime
// shortened (15 s, 120 s and 5 minutes).
class CodeMailRetryEndToEndTest : public SelfRegistrationEndToEndTest {
protected:
    const QString kGreylisted = QStringLiteral("greylisted@example.com");

    QJsonObject peerSwitches() const override
    {
        return {{QStringLiteral("tempfail_mail"), 1}, {QStringLiteral("tempfail_rcpt"), QJsonArray{kGreylisted}}};
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--verification-mail-answer-timeout"), QStringLiteral("1"),
                QStringLiteral("--smtp-retry-delay"), QStringLiteral("3"),
                QStringLiteral("--verification-code-lifetime"), QStringLiteral("10")};
    }
};

// The request of a mail the server refuses for now is answered TimedOut;
// the mail is tried again after the retry delay and arrives, a repeat
// meanwhile is answered as sent, and the code registers.
TEST_F(CodeMailRetryEndToEndTest, ACodeMailRefusedForNowArrivesAfterItsRequestTimedOut)
{
    const QString address = QStringLiteral("newbie@example.com");
    const auto client = newClient();
    const auto sent = askCode(*client, QStringLiteral("newbie"), address);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    const auto again = askCode(*client, QStringLiteral("newbie"), address);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 1, 30000));
    EXPECT_EQ(m_peer.eventArgs(QStringLiteral("mail")).size(), 2);
    EXPECT_EQ(registerUser(*client, QStringLiteral("newbie"), address, mailedCode()), RegistrationError::NoError);
}

// A mail never delivered is given up once a code would have expired; its
// address is free again, and the next request mails a new code.
TEST_F(CodeMailRetryEndToEndTest, ACodeMailThatFinallyFailsFreesItsAddress)
{
    const auto client = newClient();
    const auto sent = askCode(*client, QStringLiteral("greylisted"), kGreylisted);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    // Still being tried: answered as sent, with no other mail.
    const auto again = askCode(*client, QStringLiteral("greylisted"), kGreylisted);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_server.waitForOutput(QStringLiteral("A verification code mail was given up"), 60000));
    const int tries = mailsTo(kGreylisted);
    EXPECT_GE(tries, 1);
    const auto afterwards = askCode(*client, QStringLiteral("greylisted"), kGreylisted);
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(afterwards->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    EXPECT_TRUE(test_support::waitUntil([&] { return mailsTo(kGreylisted) > tries; }, 30000));
}

} // namespace
} // namespace talmex_server_app_test
