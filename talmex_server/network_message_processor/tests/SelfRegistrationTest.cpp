/*
 * Exercises the server's pre-login self-registration end to end. A client that has not logged in
 * asks for an email verification code, the server mails it through an SmtpPeer, and the client
 * then checks the code and registers. SelfRegistrationTest builds on ProcessorServerFixture: it
 * loads test certificates, connects one client and opens registration with verification before
 * each test. Tests start the mail server as needed and read back the SMTP events and messages the
 * peer recorded. The verification-data pool, mailer and throttle are per-server objects reached
 * through instance(m_server), and some tests swap their clocks, lifetimes or retry delays.
 * SelfRegistrationRetryTest shortens the answer time-out and retry delay through configureServer.
 */
#include "ProcessorServerFixture.h"

#include "SmtpPeer.h"
#include "TestCertificates.h"
#include "TalmexServerConfig.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationRequestHandlers.h"
#include "network_message_processor_impl/self_registration/SelfRegistrationThrottle.h"
#include "network_message_processor_impl/self_registration/VerificationCodeMailer.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "user/User.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>

namespace csp = client_server_protocol;
namespace impl = network_message_processor_impl;

namespace {

// The peer is always started with these credentials. A different password passed to
// startMailServer reaches only the server's SMTP options, so the server's login to the peer is
// refused.
const QString kMailUser = QStringLiteral("talmex-mailer");
const QString kMailPassword = QStringLiteral("mail-secret");
// Default password for registerUser; the login in the first test uses it again to prove the
// registered account works.
const QString kNewPassword = QStringLiteral("Fresh-Passw0rd!");
using RegistrationError = csp::UserSelfRegistrationError;
using CodeError = csp::SendEmailAddressVerificationCodeError;

// A real server, a real aiosmtpd as its mail server (STARTTLS, SMTPS or
// plain), and a client that has not logged in.
class SelfRegistrationTest : public ProcessorServerFixture {
protected:
    // The certificates are fetched before the base SetUp. A failed ASSERT_TRUE returns from SetUp
    // at once, so no server is started without them. connectClient needs the server the base SetUp
    // starts, so it comes after. Every test begins with registration open and verification
    // required.
    void SetUp() override
    {
        m_certificates = SmtpPeer::trustedTestCertificates();
        ASSERT_TRUE(m_certificates);
        ProcessorServerFixture::SetUp();
        m_client = connectClient();
        setRegistrationOptions(true, true);
    }

    // The options are stored in the server properties. Later requests see them, as the
    // closed-registration test shows by changing them after a code already exists.
    void setRegistrationOptions(bool isEnabled, bool isVerificationRequired)
    {
        engine()->serverPropertyEngine()->setUserSelfRegistrationOptions(
            UserSelfRegistrationOptions(isEnabled, isVerificationRequired));
    }

    // Starts the mail server in the mode and points the SMTP options at it.
    void startMailServer(const QString& mode, const QString& password = kMailPassword,
                         const QString& senderDisplayName = QString(), const QJsonObject& peerSwitches = {})
    {
        // The caller's switches are copied first, so the keys set below override any switch of the
        // same name.
        QJsonObject config = peerSwitches;
        config[QStringLiteral("mode")] = mode;
        config[QStringLiteral("cert")] = m_certificates->serverCertificatePath;
        config[QStringLiteral("key")] = m_certificates->serverKeyPath;
        config[QStringLiteral("user")] = kMailUser;
        config[QStringLiteral("password")] = kMailPassword;
        // Assigning a new peer destroys the previous one. Calling this once per mode in a loop
        // therefore leaves only the current peer's events and messages visible.
        m_peer = std::make_unique<SmtpPeer>();
        ASSERT_TRUE(m_peer->start(config));
        // Only mode "smtps" sets the implicit-TLS flag; "starttls" and "plain" both pass false and
        // rely on what the peer offers.
        engine()->serverPropertyEngine()->setSmtpServerOptions(
            SmtpServerOptions(QStringLiteral("127.0.0.1"), m_peer->port(), kMailUser, password,
                              QStringLiteral("talmex@example.org"), senderDisplayName,
                              mode == QStringLiteral("smtps"), false));
    }

    Engine* engine() const { return m_db->engine(); }

    // Every code request uses request id 21. Callers assert the response is non-null before
    // reading it.
    std::shared_ptr<csp::SendEmailAddressVerificationCodeResponse> askCode(const QString& userName,
                                                                           const QString& address)
    {
        return m_client->ask<csp::SendEmailAddressVerificationCodeResponse>(
            csp::SendEmailAddressVerificationCodeRequest(21, userName, address));
    }

    // EXPECT_TRUE records a missing response as a failure but lets the test go on, with the code
    // reported as invalid.
    bool checkCode(const QString& userName, const QString& address, const QString& code)
    {
        const auto response = m_client->ask<csp::CheckEmailAddressVerificationCodeResponse>(
            csp::CheckEmailAddressVerificationCodeRequest(22, userName, address, code));
        EXPECT_TRUE(response);
        return response && response->isVerificationCodeValid();
    }

    // A missing response is recorded as a failure and mapped to UnspecifiedError. That error is
    // also the value one throttling test expects.
    RegistrationError registerUser(const QString& userName, const QString& address, const QString& code,
                                   const QString& password = kNewPassword)
    {
        const auto response = m_client->ask<csp::UserSelfRegistrationResponse>(
            csp::UserSelfRegistrationRequest(23, userName, password, address, code));
        EXPECT_TRUE(response);
        return response ? response->userSelfRegistrationError() : RegistrationError::UnspecifiedError;
    }

    // The code in the body of the last mail that arrived.
    QString mailedCode()
    {
        // The pattern is anchored at both ends without multiline mode. The whole body must be the
        // one sentence with 16 lowercase hex digits, allowing only trailing whitespace. A mismatch
        // prints the body and returns an empty string.
        const QString body = m_peer->lastMessageText();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Your verification code is: ([0-9a-f]{16})\\s*$")).match(body);
        EXPECT_TRUE(match.hasMatch()) << body.toStdString();
        return match.captured(1);
    }

    // Points into the shared test certificates; the fixture does not own it.
    const test_support::TestCertificates* m_certificates = nullptr;
    std::unique_ptr<SmtpPeer> m_peer;
    // The connection made in SetUp. It never logs in, so its requests go through the pre-login
    // handlers.
    ProcessorTestClient* m_client = nullptr;
};

TEST_F(SelfRegistrationTest, CodeMailedOverStartTlsAndSmtpsRegistersAUserWhoLogsIn)
{
    // One pass per encrypted mode. Each pass uses its own name and address, so the user registered
    // in the first pass does not collide with the second.
    for (const QString mode : {QStringLiteral("starttls"), QStringLiteral("smtps")}) {
        SCOPED_TRACE(mode.toStdString());
        startMailServer(mode);
        const QString name = QStringLiteral("newbie-") + mode;
        const QString address = name + QStringLiteral("@example.org");
        const auto sent = askCode(name, address);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError);
        EXPECT_EQ(sent->errorString(), QString());
        // Waits for the peer to record one delivered message. A new peer is started each pass, so
        // this count starts at zero.
        ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1));
        const QJsonObject mail = m_peer->parsedMessages().last();
        EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("Email Address Verification Code"));
        EXPECT_TRUE(mail[QStringLiteral("from")].toString().startsWith(QStringLiteral("Talmex Server")));
        // The RCPT argument must carry exactly the requested address, with no extra recipients or
        // text.
        EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")).last(), QStringLiteral("TO:<") + address + u'>');
        const QString code = mailedCode();
        ASSERT_EQ(code.size(), 16);

        QString wrongCode = code;
        // Flipping the first character guarantees a different code. For example, "a3…" becomes
        // "03…" and "03…" becomes "13…".
        wrongCode[0] = code[0] == u'0' ? u'1' : u'0';
        // The wrong code is checked first, to show it does not use up or close the pending code
        // for this client.
        EXPECT_FALSE(checkCode(name, address, wrongCode));
        EXPECT_TRUE(checkCode(name, address, code));
        // The code proves the mailbox it went to, in whatever spelling and
        // under whatever name, and no other.
        EXPECT_TRUE(checkCode(QStringLiteral("someone"), address.toUpper(), code));
        // A different mailbox with the right code fails. The code is bound to the address, not
        // just to the code value.
        EXPECT_EQ(registerUser(name, QStringLiteral("x") + address, code), RegistrationError::EmailAddressVerificationFailed);
        EXPECT_EQ(registerUser(name, address, wrongCode), RegistrationError::EmailAddressVerificationFailed);
        EXPECT_EQ(registerUser(name, address.toUpper(), code), RegistrationError::NoError);
        // The same code again finds the name taken, and registers no other.
        EXPECT_EQ(registerUser(name, address, code), RegistrationError::InvalidUserName);
        // After a successful registration the code no longer verifies anything, even for a free
        // name.
        EXPECT_EQ(registerUser(name + QStringLiteral("-2"), address, code), RegistrationError::EmailAddressVerificationFailed);

        const User user = engine()->userEngine()->getUserByUserName(name);
        ASSERT_FALSE(user.isNull());
        EXPECT_EQ(user.status(), UserStatus::Active);
        EXPECT_FALSE(user.isAdmin());
        EXPECT_EQ(user.properties().m_emailAddresses, QStringList{address});
        // Logging in over a fresh connection proves the stored password hash matches kNewPassword
        // and the account is active.
        ProcessorTestClient* other = connectClient();
        const auto login = other->ask<csp::LoginResponse>(
            csp::LoginRequest(24, name, kNewPassword, ClientType::LinuxDesktop, QString(), false));
        ASSERT_TRUE(login);
        EXPECT_EQ(login->status(), LoginResponseStatus::Success);
    }
}

TEST_F(SelfRegistrationTest, ClosedRegistrationRefusesEveryStep)
{
    startMailServer(QStringLiteral("starttls"));
    const QString address = QStringLiteral("late@example.org");
    // The code is put straight into the pool, with no mail. This gives a pending code that exists
    // before registration is closed.
    const QString code =
        impl::EmailAddressVerificationDataPool::instance(m_server)->createVerificationData(QStringLiteral("late"), address).m_verificationCode;
    setRegistrationOptions(false, true);

    // The requirements response reports both flags as they stand now: registration disabled,
    // verification still required.
    const auto requirements = m_client->ask<csp::UserSelfRegistrationRequirementsResponse>(
        csp::UserSelfRegistrationRequirementsRequest(25));
    ASSERT_TRUE(requirements);
    EXPECT_FALSE(requirements->isUserSelfRegistrationEnabled());
    EXPECT_TRUE(requirements->isEmailVerificationRequired());
    // Closed registration is reported by its own error code, before any validation or mailing.
    EXPECT_EQ(askCode(QStringLiteral("other"), QStringLiteral("other@example.org"))->sendEmailAddressVerificationCodeError(),
              CodeError::UserSelfRegistrationDisabled);
    // A code that existed before registration closed no longer checks as valid.
    EXPECT_FALSE(checkCode(QStringLiteral("late"), address, code));
    EXPECT_EQ(registerUser(QStringLiteral("late"), address, code), RegistrationError::UserSelfRegistrationDisabled);
    EXPECT_TRUE(engine()->userEngine()->getUserByUserName(QStringLiteral("late")).isNull());
    // No code was made for the refused request, and no mail went out.
    EXPECT_TRUE(impl::EmailAddressVerificationDataPool::instance(m_server)->findByUserName(QStringLiteral("other")).isNull());
    EXPECT_TRUE(m_peer->eventArgs(QStringLiteral("mail")).isEmpty());

    // With no verification asked, the address given is not kept.
    setRegistrationOptions(true, false);
    // Open registration without verification refuses code requests with a separate error.
    EXPECT_EQ(askCode(QStringLiteral("other"), QStringLiteral("other@example.org"))->sendEmailAddressVerificationCodeError(),
              CodeError::EmailAddressVerificationDisabled);
    EXPECT_EQ(registerUser(QStringLiteral("plain"), QStringLiteral("plain@example.org"), QString()),
              RegistrationError::NoError);
    EXPECT_TRUE(
        engine()->userEngine()->getUserByUserName(QStringLiteral("plain")).properties().m_emailAddresses.isEmpty());
}

TEST_F(SelfRegistrationTest, UnfitRequestsAreRefusedBeforeAnyMail)
{
    startMailServer(QStringLiteral("starttls"));
    // The member's address is given in mixed case. This lets the last case prove that address
    // matching ignores case.
    User member = engine()->userEngine()->getUserByUserName(userName(test_db::kMember));
    UserProperties properties = member.properties();
    properties.setEmailAddress(QStringLiteral("Member@Example.org"));
    // The member is rebuilt from its own fields, with only the properties changed and the
    // modification time raised by one.
    engine()->userEngine()->updateUser(User(member.userId(), member.userName(), member.passwordHash(), member.status(),
                                            member.isAdmin(), properties, member.createdUtcMillis(),
                                            member.lastModifiedUtcMillis() + 1));
    struct Case {
        const char* name;
        QString userName;
        QString address;
        CodeError error;
        QString errorString;
    };
    // Malformed input comes back as UnspecifiedError with a text. A taken name or address has its
    // own error code and an empty text.
    const Case cases[] = {
        {"line break in the address", QStringLiteral("eve"), QStringLiteral("eve@example.org\r\nRCPT TO:<x@example.org>"),
         CodeError::UnspecifiedError, QStringLiteral("Invalid email address")},
        {"two at signs", QStringLiteral("eve"), QStringLiteral("eve@x@example.org"), CodeError::UnspecifiedError,
         QStringLiteral("Invalid email address")},
        {"blank in the name", QStringLiteral("eve smith"), QStringLiteral("eve@example.org"),
         CodeError::UnspecifiedError, QStringLiteral("Invalid user name")},
        {"name taken", userName(test_db::kMember), QStringLiteral("eve@example.org"),
         CodeError::UsernameIsAlreadyInUse, QString()},
        {"address taken in another case", QStringLiteral("eve"), QStringLiteral("member@example.ORG"),
         CodeError::EmailAddressIsAlreadyInUse, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = askCode(c.userName, c.address);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->sendEmailAddressVerificationCodeError(), c.error);
        EXPECT_EQ(response->errorString(), c.errorString);
    }
    // None of the refused requests created verification data.
    EXPECT_TRUE(impl::EmailAddressVerificationDataPool::instance(m_server)->verificationDataList().isEmpty());
    // The predicate never becomes true, so this simply waits 200 ms. That gives any wrongly
    // started SMTP session time to show up before the EHLO check.
    test_support::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(m_peer->eventArgs(QStringLiteral("ehlo")).isEmpty());
}

TEST_F(SelfRegistrationTest, ExpiredCodeNoLongerRegisters)
{
    auto* pool = impl::EmailAddressVerificationDataPool::instance(m_server);
    qint64 now = 1000000;
    // The lambda captures now by reference, so moving now below moves the pool's clock without
    // touching wall time.
    pool->setClockForTests([&now] { return now; });
    const QString code =
        pool->createVerificationData(QStringLiteral("slow"), QStringLiteral("slow@example.org")).m_verificationCode;
    // Moves time one millisecond past the code's lifetime, so the code is just expired.
    now += impl::EmailAddressVerificationDataPool::kLifetimeMillis + 1;
    // Lets queued events run before the checks.
    passEventLoop();
    EXPECT_FALSE(checkCode(QStringLiteral("slow"), QStringLiteral("slow@example.org"), code));
    EXPECT_EQ(registerUser(QStringLiteral("slow"), QStringLiteral("slow@example.org"), code),
              RegistrationError::EmailAddressVerificationFailed);
    // Puts a wall clock back in place of the lambda that refers to the local now.
    pool->setClockForTests([] { return QDateTime::currentMSecsSinceEpoch(); });
}

TEST_F(SelfRegistrationTest, MailFailuresAreReported)
{
    struct Case {
        const char* name;
        QString mode;
        QString password;
        QString codeErrorString;
        QString testMailErrorText;
    };
    // "credentials refused" uses a password the peer was not started with, so authentication
    // fails. The peer in "plain" mode offers no encryption.
    const Case cases[] = {
        {"credentials refused", QStringLiteral("starttls"), QStringLiteral("wrong"),
         QStringLiteral("SmtpClient::ErrorCode: 2"), QStringLiteral("Authentication to SMTP server failed")},
        // No encryption offered: the session is never authenticated in clear.
        {"no STARTTLS", QStringLiteral("plain"), kMailPassword, QString(), QString()},
    };
    // One administrator connection serves both cases; each case sends a test mail after the code
    // request has failed.
    ProcessorTestClient* admin = connectClient();
    logIn(admin, test_db::kAdmin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMailServer(c.mode, c.password);
        const auto sent = askCode(QStringLiteral("fails"), QStringLiteral("fails@example.org"));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::EmailSendingError);
        // Where the exact error text is not fixed, only the SmtpClient prefix is required.
        if (!c.codeErrorString.isEmpty())
            EXPECT_EQ(sent->errorString(), c.codeErrorString);
        else
            EXPECT_TRUE(sent->errorString().startsWith(QStringLiteral("SmtpClient::ErrorCode: ")));
        // The mail failed for good: its code is gone, and the next request
        // mails again.
        EXPECT_TRUE(impl::EmailAddressVerificationDataPool::instance(m_server)
                        ->findByUserName(QStringLiteral("fails"))
                        .isNull());
        // The administrator's test mail over the same SMTP options fails too, and reports a
        // readable error text.
        const auto testMail =
            admin->ask<csp::SendTestEmailResponse>(csp::SendTestEmailRequest(26, QStringLiteral("root@example.org")));
        ASSERT_TRUE(testMail);
        if (!c.testMailErrorText.isEmpty())
            EXPECT_EQ(testMail->errorText(), c.testMailErrorText);
        else
            EXPECT_FALSE(testMail->errorText().isEmpty());
        // Neither case delivered a message, neither the code mail nor the test mail.
        EXPECT_TRUE(m_peer->messages().isEmpty());
    }
}

// The answer time-out of code requests (15 s) and the SMTP retry delay
// (120 s) shortened, the retry delay the longer, so that a mail is still
// being tried when its request is answered.
class SelfRegistrationRetryTest : public SelfRegistrationTest {
protected:
    // With these values the request is answered as TimedOut after 1 s, while the next SMTP try is
    // not due until 3 s.
    static constexpr int kAnswerTimeoutMillis = 1000;
    static constexpr int kRetryDelayMillis = 3000;

    // The fixture applies these settings to the server configuration, replacing the 15 s and 120 s
    // values.
    void configureServer(TalmexServerConfig* config) const override
    {
        config->setVerificationMailAnswerTimeoutMillis(kAnswerTimeoutMillis);
        config->setSmtpRetryDelayMillis(kRetryDelayMillis);
    }

    impl::VerificationCodeMailer* mailer() const { return impl::VerificationCodeMailer::instance(m_server); }
    // Each MAIL command the peer saw is one delivery try, so this counts tries, including refused
    // ones.
    qsizetype mailCommandCount() { return m_peer->eventArgs(QStringLiteral("mail")).size(); }
};

TEST_F(SelfRegistrationRetryTest, SilentMailServerTimesOutAndTheCodeStaysPending)
{
    // Takes the connection and never greets.
    QTcpServer silentServer;
    // The server listens but never accepts or reads. The SMTP client connects and then waits for a
    // greeting that never comes.
    ASSERT_TRUE(silentServer.listen(QHostAddress::LocalHost, 0));
    engine()->serverPropertyEngine()->setSmtpServerOptions(SmtpServerOptions(
        QStringLiteral("127.0.0.1"), silentServer.serverPort(), kMailUser, kMailPassword,
        QStringLiteral("talmex@example.org"), QString(), false, false));
    QElapsedTimer clock;
    clock.start();
    // The client waits up to 30 s, far beyond the 1 s answer time-out, so the TimedOut answer
    // comes from the server and not from the client giving up.
    const auto sent = m_client->ask<csp::SendEmailAddressVerificationCodeResponse>(
        csp::SendEmailAddressVerificationCodeRequest(31, QStringLiteral("patient"), QStringLiteral("p@example.org")),
        30000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    // Allows 100 ms of slack below the configured time-out.
    EXPECT_GE(clock.elapsed(), kAnswerTimeoutMillis - 100);
    // No mail can arrive, so the code is read from the pool. The check below shows a timed-out
    // request still leaves its code pending.
    const QString code = impl::EmailAddressVerificationDataPool::instance(m_server)
                             ->findByUserName(QStringLiteral("patient"))
                             .m_verificationCode;
    EXPECT_TRUE(checkCode(QStringLiteral("patient"), QStringLiteral("p@example.org"), code));
    // The mail is still being tried: a repeat is answered as it went out.
    EXPECT_EQ(mailer()->mailCount(), 1);
    const auto again = askCode(QStringLiteral("patient"), QStringLiteral("p@example.org"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::NoError);
}

// A mail the server refuses for now outlives the answer TimedOut of its
// request: it is tried again after the retry delay and arrives, a repeat
// meanwhile is answered without another mail, and the code registers.
TEST_F(SelfRegistrationRetryTest, AMailRefusedForNowIsTriedAgainAfterItsRequestTimedOut)
{
    // With tempfail_mail set to 1, the first MAIL command is refused for now. The request times
    // out, and the try after the 3 s retry delay delivers. That makes two MAIL commands in all.
    startMailServer(QStringLiteral("starttls"), kMailPassword, QString(), {{QStringLiteral("tempfail_mail"), 1}});
    const QString address = QStringLiteral("greylisted@example.org");
    const auto sent = askCode(QStringLiteral("greylisted"), address);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    // The repeat comes while the mail is still queued for its retry, so it is answered NoError and
    // adds no further mail.
    const auto again = askCode(QStringLiteral("greylisted"), address);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1, 30000));
    EXPECT_EQ(mailCommandCount(), 2);
    EXPECT_EQ(registerUser(QStringLiteral("greylisted"), address, mailedCode()), RegistrationError::NoError);
}

// A mail whose tries are used up frees its address: the next request mails
// a new code, whatever became of the first request.
TEST_F(SelfRegistrationRetryTest, AMailThatFinallyFailsFreesItsAddress)
{
    // Every MAIL command is refused for now. The 300 ms retry delay lets the tries run out
    // quickly.
    startMailServer(QStringLiteral("starttls"), kMailPassword, QString(), {{QStringLiteral("tempfail_mail"), 99}});
    mailer()->setRetryDelayMillis(300);
    const QString address = QStringLiteral("refused@example.org");
    const auto sent = askCode(QStringLiteral("refused"), address);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    // The mailer's count drops to zero once the mail is given up; the 30 s wait bounds the many
    // short retries.
    ASSERT_TRUE(test_support::waitUntil([&] { return mailer()->mailCount() == 0; }, 30000));
    const qsizetype tries = mailCommandCount();
    EXPECT_GE(tries, 2);
    // Giving up also removed the pending code. The next request is treated as new and mails once
    // more, so the MAIL count reaches tries + 1.
    EXPECT_TRUE(impl::EmailAddressVerificationDataPool::instance(m_server)->verificationDataList().isEmpty());
    const auto again = askCode(QStringLiteral("refused"), address);
    ASSERT_TRUE(again);
    EXPECT_NE(again->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    EXPECT_TRUE(m_peer->waitForEvents(QStringLiteral("mail"), int(tries) + 1));
}

// A mail still not delivered when a code would have expired is given up,
// and its address freed.
TEST_F(SelfRegistrationRetryTest, AMailNotDeliveredWithinACodesLifetimeIsGivenUp)
{
    // The 60 s retry delay outlasts the 2 s code lifetime. The mail is given up because of the
    // lifetime, after at most one try.
    startMailServer(QStringLiteral("starttls"), kMailPassword, QString(), {{QStringLiteral("tempfail_mail"), 99}});
    mailer()->setRetryDelayMillis(60000);
    // The pool lifetime is set on the per-server pool. Only codes made after this call are assumed
    // to use it here.
    impl::EmailAddressVerificationDataPool::instance(m_server)->setLifetimeMillis(2000);
    const QString address = QStringLiteral("late@example.org");
    const auto sent = askCode(QStringLiteral("late"), address);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    ASSERT_TRUE(test_support::waitUntil([&] { return mailer()->mailCount() == 0; }, 30000));
    const qsizetype tries = mailCommandCount();
    EXPECT_LE(tries, 1);
    const auto again = askCode(QStringLiteral("late"), address);
    ASSERT_TRUE(again);
    // The second request is new again. It makes another try against a peer that still refuses, and
    // times out like the first.
    EXPECT_EQ(again->sendEmailAddressVerificationCodeError(), CodeError::TimedOut);
    EXPECT_TRUE(m_peer->waitForEvents(QStringLiteral("mail"), int(tries) + 1));
}

TEST_F(SelfRegistrationTest, TestMailToAServerThatCannotBeReachedIsAnsweredWithoutWaitingForRetries)
{
    // Binding to port 0 picks a free port. The server is destroyed at the end of the block,
    // leaving a port with nothing listening.
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    engine()->serverPropertyEngine()->setSmtpServerOptions(
        SmtpServerOptions(QStringLiteral("127.0.0.1"), closedPort, kMailUser, kMailPassword,
                          QStringLiteral("talmex@example.org"), QString(), false, false));
    ProcessorTestClient* admin = connectClient();
    logIn(admin, test_db::kAdmin);
    const auto response =
        admin->ask<csp::SendTestEmailResponse>(csp::SendTestEmailRequest(30, QStringLiteral("root@example.org")));
    ASSERT_TRUE(response);
    // The connection failure comes back as the description of SmtpClientError::ConnectionError,
    // without waiting for retries.
    EXPECT_EQ(response->errorText(), SmtpClientError(SmtpClientError::ConnectionError).description());
}

TEST_F(SelfRegistrationTest, AdministratorsTestMailArrivesOverSmtps)
{
    // "Mail Robot" as sender display name must appear at the start of the From header, replacing
    // the default name seen in the first test.
    startMailServer(QStringLiteral("smtps"), kMailPassword, QStringLiteral("Mail Robot"));
    ProcessorTestClient* admin = connectClient();
    logIn(admin, test_db::kAdmin);
    // A line break and header in the recipient are refused with a text, and no mail is sent. That
    // is why only one message arrives below.
    const auto badAddress = admin->ask<csp::SendTestEmailResponse>(
        csp::SendTestEmailRequest(27, QStringLiteral("root@example.org\nBcc: x@example.org")));
    ASSERT_TRUE(badAddress);
    EXPECT_EQ(badAddress->errorText(), QStringLiteral("Invalid email address"));

    const auto response =
        admin->ask<csp::SendTestEmailResponse>(csp::SendTestEmailRequest(28, QStringLiteral("root@example.org")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorText(), QString());
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1));
    ASSERT_EQ(m_peer->parsedMessages().size(), 1);
    const QJsonObject mail = m_peer->parsedMessages().first();
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("Test Email from Talmex server"));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().startsWith(QStringLiteral("Mail Robot")));
    // The RCPT list holds only the good address, so the bad request never reached the peer.
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")), QStringList{QStringLiteral("TO:<root@example.org>")});

    // Not for a user who is not an administrator.
    ProcessorTestClient* member = connectClient();
    logIn(member, test_db::kMember);
    // A non-administrator gets a ServerErrorEvent instead of a SendTestEmailResponse.
    EXPECT_TRUE(member->ask<csp::ServerErrorEvent>(csp::SendTestEmailRequest(29, QStringLiteral("member@example.org"))));
    // The administrator's next mail, asked for after the refusal, comes
    // alone.
    const auto next =
        admin->ask<csp::SendTestEmailResponse>(csp::SendTestEmailRequest(30, QStringLiteral("next@example.org")));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->errorText(), QString());
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(m_peer->parsedMessages().size(), 2);
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")),
              (QStringList{QStringLiteral("TO:<root@example.org>"), QStringLiteral("TO:<next@example.org>")}));

}

TEST_F(SelfRegistrationTest, AnAddressGetsOneMailAndRepeatedRequestsReuseItsCode)
{
    startMailServer(QStringLiteral("starttls"));
    const QString victim = QStringLiteral("victim@example.org");
    // Any spelling of the mailbox is answered as the mail went out.
    for (int i = 0; i < 5; ++i) {
        // Five names ask for one mailbox, alternating between lower and upper case. Every request
        // gets NoError, but only the first mails.
        const auto sent = askCode(QStringLiteral("name%1").arg(i), i % 2 == 0 ? victim : victim.toUpper());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    }
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1));
    const QString code = mailedCode();
    // A mail to another address arrives after any further one to the first.
    EXPECT_EQ(askCode(QStringLiteral("marker"), QStringLiteral("marker@example.org"))->sendEmailAddressVerificationCodeError(),
              CodeError::NoError);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")).count(QStringLiteral("TO:<") + victim + u'>'), 1);
    EXPECT_EQ(m_peer->parsedMessages().size(), 2);
    // The code mailed first serves the name asked for last, and any other.
    EXPECT_TRUE(checkCode(QStringLiteral("name4"), victim, code));
    EXPECT_TRUE(checkCode(QStringLiteral("name9"), victim, code));
    EXPECT_EQ(registerUser(QStringLiteral("name4"), victim, code), RegistrationError::NoError);
}

// Wrong guesses from another peer leave the code mailed to the victim to the
// victim: they close it to the guessing peer alone, and count against that
// peer, whose codes are refused without a look once it reaches its limit.
TEST_F(SelfRegistrationTest, AnotherPeersWrongGuessesDoNotLockTheAddressOut)
{
    startMailServer(QStringLiteral("starttls"));
    const QString victimAddress = QStringLiteral("victim@example.org");
    // The guesser connects from another peer address, so its wrong guesses are counted apart from
    // the fixture's own connection.
    ProcessorTestClient* guesser = connectClientFrom(QStringLiteral("127.0.0.2"));
    const auto guesserCheck = [&](const QString& userName, const QString& address, const QString& code) {
        const auto response = guesser->ask<csp::CheckEmailAddressVerificationCodeResponse>(
            csp::CheckEmailAddressVerificationCodeRequest(22, userName, address, code));
        EXPECT_TRUE(response);
        return response && response->isVerificationCodeValid();
    };
    const auto sent = guesser->ask<csp::SendEmailAddressVerificationCodeResponse>(
        csp::SendEmailAddressVerificationCodeRequest(21, QStringLiteral("throwaway"), victimAddress));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1));
    const QString victimCode = mailedCode();
    // Guesses are 16-digit zero-padded decimals, for example "0000000000000003" for i = 3. They
    // have the mailed code's length and use only digits valid in it.
    for (int i = 0; i < impl::EmailAddressVerificationDataPool::kMaxFailedGuessCount; ++i)
        EXPECT_FALSE(guesserCheck(QStringLiteral("throwaway"), victimAddress, QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0'))));
    // Now not even the right code counts for the guesser.
    EXPECT_FALSE(guesserCheck(QStringLiteral("throwaway"), victimAddress, victimCode));

    // The victim's own request is answered as the mail went out, without
    // another mail; the code in it registers the victim's name.
    const auto victimSent = askCode(QStringLiteral("victim"), victimAddress);
    ASSERT_TRUE(victimSent);
    EXPECT_EQ(victimSent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << victimSent->errorString().toStdString();
    EXPECT_TRUE(checkCode(QStringLiteral("victim"), victimAddress, victimCode));

    // The guesser's next wrong codes reach its limit; from then on its codes
    // are refused, and touch nothing.
    for (int i = impl::EmailAddressVerificationDataPool::kMaxFailedGuessCount + 1;
         i < impl::SelfRegistrationThrottle::kMaxWrongCodeGuessesPerPeer; ++i) {
        EXPECT_FALSE(guesserCheck(QStringLiteral("nobody%1").arg(i), QStringLiteral("nobody@example.org"), QStringLiteral("0")));
    }
    // Once over its limit, the guesser's checks are refused without a look. These guesses at the
    // victim's name do not count against the victim's code, which still checks valid below.
    for (int i = 0; i < impl::EmailAddressVerificationDataPool::kMaxFailedGuessCount; ++i)
        EXPECT_FALSE(guesserCheck(QStringLiteral("victim"), victimAddress, QStringLiteral("0")));
    EXPECT_TRUE(checkCode(QStringLiteral("victim"), victimAddress, victimCode));
    EXPECT_EQ(registerUser(QStringLiteral("victim"), victimAddress, victimCode), RegistrationError::NoError);
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")).count(QStringLiteral("TO:<") + victimAddress + u'>'), 1);
}

// A throw-away name that asked for the victim's address and then another
// leaves the code mailed to the victim pending: the victim's request is
// answered without a mail, and that code registers the victim.
TEST_F(SelfRegistrationTest, AReplacedCodeDoesNotLockItsAddressOut)
{
    startMailServer(QStringLiteral("starttls"));
    const QString victimAddress = QStringLiteral("victim@example.org");
    // The throwaway name asks for the victim's address first, so the only mail to that address
    // carries victimCode.
    EXPECT_EQ(askCode(QStringLiteral("throwaway"), victimAddress)->sendEmailAddressVerificationCodeError(),
              CodeError::NoError);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 1));
    const QString victimCode = mailedCode();
    // The same name now asks for another address, replacing its pending request. The code already
    // mailed to the victim stays pending for that address.
    EXPECT_EQ(askCode(QStringLiteral("throwaway"), QStringLiteral("other@example.org"))->sendEmailAddressVerificationCodeError(),
              CodeError::NoError);
    ProcessorTestClient* victim = connectClientFrom(QStringLiteral("127.0.0.3"));
    // A request from a third peer address is answered NoError without a new mail. Registering with
    // the earlier code then succeeds.
    const auto sent = victim->ask<csp::SendEmailAddressVerificationCodeResponse>(
        csp::SendEmailAddressVerificationCodeRequest(21, QStringLiteral("victim"), victimAddress));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    const auto registered = victim->ask<csp::UserSelfRegistrationResponse>(
        csp::UserSelfRegistrationRequest(23, QStringLiteral("victim"), kNewPassword, victimAddress, victimCode));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->userSelfRegistrationError(), RegistrationError::NoError);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("rcpt")).count(QStringLiteral("TO:<") + victimAddress + u'>'), 1);
}

// One throw-away name asked for a victim's address and a decoy's in turn,
// from several peers, spelt otherwise, and with wrong guesses of the pending
// code: the victim gets one mail.
TEST_F(SelfRegistrationTest, AnAddressGetsOneMailWhateverNamesAndPeersAsk)
{
    startMailServer(QStringLiteral("starttls"));
    const QString victim = QStringLiteral("victim@example.com");
    const QString decoy = QStringLiteral("decoy@example.com");
    const QString name = QStringLiteral("throwaway");
    struct Step {
        const char* m_peer;
        QString m_address;
        CodeError m_error;
        QString m_errorText;
    };
    // Each step names the peer it comes from, the address asked for and the expected answer. Only
    // the first two steps mail; the rest are repeats that must not mail again.
    const Step steps[] = {
        {"127.0.0.11", victim, CodeError::NoError, QString()},
        {"127.0.0.11", decoy, CodeError::NoError, QString()},
        // Each is answered as its mail went out, with no other mail.
        {"127.0.0.11", victim, CodeError::NoError, QString()},
        {"127.0.0.12", decoy, CodeError::NoError, QString()},
        {"127.0.0.12", victim, CodeError::NoError, QString()},
        {"127.0.0.13", victim.toUpper(), CodeError::NoError, QString()},
        {"127.0.0.13", victim, CodeError::NoError, QString()},
    };
    QHash<QString, ProcessorTestClient*> clients;
    for (const Step& step : steps) {
        // QHash::operator[] inserts a null entry on first use. The reference lets the client be
        // created lazily once per peer address.
        ProcessorTestClient*& client = clients[QString::fromLatin1(step.m_peer)];
        if (client == nullptr)
            client = connectClientFrom(QString::fromLatin1(step.m_peer));
        const auto sent = client->ask<csp::SendEmailAddressVerificationCodeResponse>(
            csp::SendEmailAddressVerificationCodeRequest(21, name, step.m_address));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), step.m_error)
            << step.m_peer << " " << step.m_address.toStdString() << ": " << sent->errorString().toStdString();
        EXPECT_EQ(sent->errorString(), step.m_errorText);
    }

    // Wrong guesses close the decoy's code to the guesser; its address stays mailed.
    ProcessorTestClient* guesser = connectClientFrom(QStringLiteral("127.0.0.14"));
    // A fourth peer uses up its wrong guesses on the decoy's code, closing that code only to
    // itself.
    for (int i = 0; i < impl::EmailAddressVerificationDataPool::kMaxFailedGuessCount; ++i) {
        const auto checked = guesser->ask<csp::CheckEmailAddressVerificationCodeResponse>(
            csp::CheckEmailAddressVerificationCodeRequest(22, name, decoy, QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0'))));
        ASSERT_TRUE(checked);
        EXPECT_FALSE(checked->isVerificationCodeValid());
    }
    // After its wrong guesses, the guesser's requests for either address still get NoError and
    // cause no further mail.
    for (const QString& address : {decoy, victim}) {
        const auto sent = guesser->ask<csp::SendEmailAddressVerificationCodeResponse>(
            csp::SendEmailAddressVerificationCodeRequest(21, name, address));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << address.toStdString();
    }

    // Every answer NoError that mailed came once its mail had arrived.
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), 2));
    const QStringList recipients = m_peer->eventArgs(QStringLiteral("rcpt"));
    EXPECT_EQ(recipients.count(QStringLiteral("TO:<") + victim + u'>'), 1) << recipients.join(u' ').toStdString();
    EXPECT_EQ(recipients.count(QStringLiteral("TO:<") + decoy + u'>'), 1) << recipients.join(u' ').toStdString();
}

// Many peer addresses of one /24, each within its own limits, get no more
// than their range's share of the codes; a peer of another range is mailed.
TEST_F(SelfRegistrationTest, OnePeerRangeTakesASmallShareOfThePendingCodes)
{
    startMailServer(QStringLiteral("starttls"));
    using Throttle = impl::SelfRegistrationThrottle;
    const QString refusal =
        QStringLiteral("Too many verification mails from this connection or network address; try again in a few minutes");
    // Enough peers of 127.0.0.0/24 to go beyond the range's share.
    const int peerCount = Throttle::kMaxMailsPerRange / Throttle::kMaxMailsPerPeer + 1;
    int mailedCount = 0;
    int refusedCount = 0;
    for (int peer = 0; peer < peerCount; ++peer) {
        const QString peerAddress = QStringLiteral("127.0.0.%1").arg(21 + peer);
        ProcessorTestClient* client = nullptr;
        for (int i = 0; i < Throttle::kMaxMailsPerPeer; ++i) {
            // A new connection every kMaxMailsPerConnection requests keeps the per-connection
            // limit from refusing anything. Only the per-peer and per-range limits apply.
            if (i % Throttle::kMaxMailsPerConnection == 0)
                client = connectClientFrom(peerAddress);
            const QString name = QStringLiteral("fresh%1x%2").arg(peer).arg(i);
            const auto sent = client->ask<csp::SendEmailAddressVerificationCodeResponse>(
                csp::SendEmailAddressVerificationCodeRequest(21, name, name + QStringLiteral("@example.com")));
            ASSERT_TRUE(sent);
            if (sent->sendEmailAddressVerificationCodeError() == CodeError::NoError) {
                ++mailedCount;
            } else {
                ++refusedCount;
                EXPECT_EQ(sent->errorString(), refusal);
            }
        }
    }
    // Exactly the range limit is mailed, and the pool holds one pending code for each.
    EXPECT_EQ(mailedCount, Throttle::kMaxMailsPerRange);
    EXPECT_EQ(refusedCount, peerCount * Throttle::kMaxMailsPerPeer - Throttle::kMaxMailsPerRange);
    EXPECT_EQ(impl::EmailAddressVerificationDataPool::instance(m_server)->verificationDataList().size(),
              Throttle::kMaxMailsPerRange);

    // A visitor of another range is mailed.
    ProcessorTestClient* visitor = connectClientFrom(QStringLiteral("127.0.1.1"));
    const auto sent = visitor->ask<csp::SendEmailAddressVerificationCodeResponse>(
        csp::SendEmailAddressVerificationCodeRequest(21, QStringLiteral("visitor"), QStringLiteral("visitor@example.com")));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::NoError) << sent->errorString().toStdString();
    // The wait covers every accepted mail plus the visitor's, with a 60 s bound for the larger
    // batch.
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), mailedCount + 1, 60000));
}

TEST_F(SelfRegistrationTest, MailsAreLimitedPerConnectionAndPerPeerAddress)
{
    startMailServer(QStringLiteral("starttls"));
    const QString refusal =
        QStringLiteral("Too many verification mails from this connection or network address; try again in a few minutes");
    int mailedCount = 0;
    // Counts NoError answers and requires every refusal to carry the throttle's text.
    const auto count = [&](const std::shared_ptr<csp::SendEmailAddressVerificationCodeResponse>& response) {
        ASSERT_TRUE(response);
        if (response->sendEmailAddressVerificationCodeError() == CodeError::NoError)
            ++mailedCount;
        else
            EXPECT_EQ(response->errorString(), refusal);
    };
    // Requests sent together on one connection: a few are mailed.
    constexpr int kPipelined = 10;
    // All ten requests are sent before any answer is read. The limit must hold even for requests
    // queued together on one connection.
    for (int i = 0; i < kPipelined; ++i) {
        m_client->send(csp::SendEmailAddressVerificationCodeRequest(100 + i, QStringLiteral("piped%1").arg(i),
                                                                    QStringLiteral("piped%1@example.org").arg(i)));
    }
    // Answers are read back in send order, one per request.
    for (int i = 0; i < kPipelined; ++i)
        count(m_client->next<csp::SendEmailAddressVerificationCodeResponse>());
    EXPECT_EQ(mailedCount, impl::SelfRegistrationThrottle::kMaxMailsPerConnection);
    // Further connections from the same address share the address's limit.
    for (int c = 0; c < 4; ++c) {
        ProcessorTestClient* client = connectClient();
        for (int i = 0; i < impl::SelfRegistrationThrottle::kMaxMailsPerConnection; ++i) {
            const QString name = QStringLiteral("conn%1-%2").arg(c).arg(i);
            count(client->ask<csp::SendEmailAddressVerificationCodeResponse>(
                csp::SendEmailAddressVerificationCodeRequest(200, name, name + QStringLiteral("@example.org"))));
        }
    }
    EXPECT_EQ(mailedCount, impl::SelfRegistrationThrottle::kMaxMailsPerPeer);
    // Refused requests leave no pending code, so the pool holds exactly the per-peer limit.
    EXPECT_EQ(impl::EmailAddressVerificationDataPool::instance(m_server)->verificationDataList().size(),
              impl::SelfRegistrationThrottle::kMaxMailsPerPeer);
    ASSERT_TRUE(m_peer->waitForEvents(QStringLiteral("message"), mailedCount));
    // The peer saw one MAIL command per accepted request, and none for refused ones.
    EXPECT_EQ(m_peer->eventArgs(QStringLiteral("mail")).size(), mailedCount);
}

TEST_F(SelfRegistrationTest, ExistenceChecksAreThrottledPerPeerAddress)
{
    startMailServer(QStringLiteral("starttls"));
    auto* throttle = impl::SelfRegistrationThrottle::instance(m_server);
    qint64 now = 1000000;
    // The throttle's clock is replaced so the window can be passed without waiting; now is
    // captured by reference.
    throttle->setClockForTests([&now] { return now; });
    const auto isAvailable = [](ProcessorTestClient* client, const QString& name) {
        const auto response =
            client->ask<csp::IsUserNameAvailableResponse>(csp::IsUserNameAvailableRequest(30, name));
        EXPECT_TRUE(response);
        return response && response->isUserNameAvailable();
    };
    // Each lookup of a taken name counts as an existence check against this peer address.
    for (int i = 0; i < impl::SelfRegistrationThrottle::kMaxExistenceChecksPerPeer; ++i)
        EXPECT_FALSE(isAvailable(m_client, userName(test_db::kMember)));
    // Now a free name looks taken, also from another connection of the address.
    EXPECT_FALSE(isAvailable(m_client, QStringLiteral("free-name")));
    ProcessorTestClient* other = connectClient();
    EXPECT_FALSE(isAvailable(other, QStringLiteral("free-name")));
    // The code request from the throttled address is refused with its own text, before any mail;
    // the EHLO check confirms no session began.
    const auto sent = other->ask<csp::SendEmailAddressVerificationCodeResponse>(
        csp::SendEmailAddressVerificationCodeRequest(31, userName(test_db::kMember), QStringLiteral("f@example.org")));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendEmailAddressVerificationCodeError(), CodeError::UnspecifiedError);
    EXPECT_EQ(sent->errorString(), QStringLiteral("Too many requests from this address; try again in a few minutes"));
    // Registration from the throttled address is refused as well, with UnspecifiedError.
    EXPECT_EQ(registerUser(userName(test_db::kMember), QString(), QString()), RegistrationError::UnspecifiedError);
    EXPECT_TRUE(m_peer->eventArgs(QStringLiteral("ehlo")).isEmpty());

    // Moving the clock one whole window ahead frees the address: the free name shows as available
    // again.
    now += impl::SelfRegistrationThrottle::kWindowMillis;
    EXPECT_TRUE(isAvailable(other, QStringLiteral("free-name")));
}

TEST_F(SelfRegistrationTest, NameAvailabilityAndEveryPreLogInTypeIsHandled)
{
    const auto ask = [this](const QString& name) {
        const auto response =
            m_client->ask<csp::IsUserNameAvailableResponse>(csp::IsUserNameAvailableRequest(30, name));
        EXPECT_TRUE(response);
        return response && response->isUserNameAvailable();
    };
    EXPECT_TRUE(ask(QStringLiteral("free-name")));
    EXPECT_FALSE(ask(userName(test_db::kMember)));
    // A name with a blank and an empty name both show as unavailable, as does a taken one.
    EXPECT_FALSE(ask(QStringLiteral("with blank")));
    EXPECT_FALSE(ask(QString()));
    // With verification still required and no code given, the invalid name is reported, not a
    // verification failure.
    EXPECT_EQ(registerUser(QStringLiteral("with blank"), QString(), QString()), RegistrationError::InvalidUserName);
    // With verification off, the password is the only thing left to check. Both an empty password
    // and one with a non-ASCII letter are refused.
    setRegistrationOptions(true, false);
    for (const QString& password : {QString(), QStringLiteral("p\u00e4ssword")})
        EXPECT_EQ(registerUser(QStringLiteral("weak"), QString(), QString(), password), RegistrationError::InvalidPassword);

    // Every pre-login request type must have a handler, and so must the administrator's test-mail
    // request.
    const QList<qint16> handled = impl::handledRequestTypes();
    for (const qint16 type : impl::preLoginRequestTypes())
        EXPECT_TRUE(handled.contains(type)) << type;
    EXPECT_TRUE(handled.contains(csp::NetworkMessageType::SendTestEmailRequest));
}

} // namespace
