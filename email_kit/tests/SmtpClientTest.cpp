/*
 * End-to-end tests of the SMTP client against the Python SMTP peer and against bare QTcpServer
 * listeners scripted here as broken or hostile servers. The fixture makes the test CA once per
 * suite and trusts it process-wide. It builds clients with short reconnect and retry pauses and
 * records each mailMessageSendingFinished signal in m_outcomes, which tests wait on and compare as
 * "tag=ErrorName" texts. The tests cover SMTPS and STARTTLS, authentication, queue order, retries
 * and time-outs, bounds on replies, address checks, the on-disk backup of the queue and clients of
 * one try.
 */
#include "SmtpPeer.h"
#include "TestCertificates.h"
#include "TestUtil.h"

#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClient.h"
#include "email_kit/SmtpClientConfig.h"
#include "email_kit_impl/SmtpBackup.h"
#include "email_kit_impl/SmtpClientImpl.h"
#include "email_kit_impl/SmtpSessionEstablisher.h"
#include "email_kit_impl/SmtpSocket.h"
#include "serialization/ArgList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// The credentials peerConfig hands to the peer as the ones it accepts; a test that passes another
// password gets its AUTH refused.
const QString kUser = QStringLiteral("mailer");
const QString kPassword = QStringLiteral("s3cret-pass");

// One reported result: the tag given to send and the error the client reported for that message.
struct SmtpOutcome {
    QString mailTag;
    SmtpClientError error;
};

// Every recipient gets the display name "Bob", and the sender is the same in every message, so the
// peer's MAIL FROM arguments can be compared directly.
MailMessage testMessage(const QString& subject, const QList<QString>& recipients = {QStringLiteral("bob@example.test")},
                        const QString& body = QStringLiteral("Hello"))
{
    QList<MailAddress> addresses;
    for (const QString& recipient : recipients)
        addresses.append(MailAddress(recipient, QStringLiteral("Bob")));
    return MailMessage(MailAddress(QStringLiteral("server@example.test"), QStringLiteral("Talmex Server")), addresses,
                       subject, body, MailContentType::PlainText);
}

class SmtpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created on the heap so the directory and its certificates outlive every test of the
        // suite; TearDownTestSuite deletes the certificates first, then the directory.
        s_dir = new QTemporaryDir();
        s_certificates = new test_support::TestCertificates();
        ASSERT_TRUE(SmtpPeer::makeTrustedCertificates(s_dir->path(), s_certificates));
    }

    static void TearDownTestSuite()
    {
        delete s_certificates;
        delete s_dir;
    }

    // mode selects how the peer serves (smtps, starttls, plain); auth lists the mechanisms it
    // offers, and a test that passes only LOGIN sees the client use it.
    QJsonObject peerConfig(const QString& mode, const QStringList& auth = {QStringLiteral("PLAIN"), QStringLiteral("LOGIN")})
    {
        QJsonObject config;
        config[QStringLiteral("mode")] = mode;
        config[QStringLiteral("cert")] = s_certificates->serverCertificatePath;
        config[QStringLiteral("key")] = s_certificates->serverKeyPath;
        // With both offered, the first test sees the client choose PLAIN.
        config[QStringLiteral("auth")] = QJsonArray::fromStringList(auth);
        config[QStringLiteral("user")] = kUser;
        config[QStringLiteral("password")] = kPassword;
        return config;
    }

    // Short pauses; the time-outs as shipped unless a test shortens them.
    static email_kit_impl::SmtpTimings testTimings()
    {
        email_kit_impl::SmtpTimings timings;
        timings.m_reconnectDelayMillis = 200;
        timings.m_retryDelayMillis = 300;
        return timings;
    }

    // A client of its own making so the pauses can be short.
    email_kit_impl::SmtpClientImpl* newClient(const SmtpClientConfig& config, const QString& sessionName = QString(),
                                              const email_kit_impl::SmtpTimings& timings = testTimings())
    {
        // The client's parent is m_owner, so one the test does not delete goes with the fixture;
        // the outcome lambda also lives on m_owner.
        auto* client = new email_kit_impl::SmtpClientImpl(config, sessionName, &m_owner, timings);
        QObject::connect(client, &SmtpClient::mailMessageSendingFinished, &m_owner,
                         [this](const QString& tag, SmtpClientError error) { m_outcomes.append({tag, error}); });
        return client;
    }

    // A client of one try, as for the test mail, to an unencrypted server
    // on 127.0.0.1.
    std::unique_ptr<SmtpClient> newOneTryPlainClient(quint16 port)
    {
        // Built through the public SmtpClient::create with Tries::One, not with testTimings, so it
        // runs with the timings of a one-try client.
        std::unique_ptr<SmtpClient> client(SmtpClient::create(
            SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"), port, kUser, kPassword, true),
            QString(), nullptr, SmtpClient::Tries::One));
        QObject::connect(client.get(), &SmtpClient::mailMessageSendingFinished, &m_owner,
                         [this](const QString& tag, SmtpClientError error) { m_outcomes.append({tag, error}); });
        return client;
    }

    // Pumps the event loop until count outcomes have been recorded or timeoutMs has passed.
    bool waitForOutcomes(int count, int timeoutMs = 10000)
    {
        return test_support::waitUntil([&] { return m_outcomes.size() >= count; }, timeoutMs);
    }

    // An outcome with an empty tag gives "=ErrorName".
    QStringList outcomeTexts() const
    {
        QStringList texts;
        for (const SmtpOutcome& outcome : m_outcomes)
            texts.append(outcome.mailTag + QLatin1Char('=') + outcome.error.name());
        return texts;
    }

    // An SMTPS peer with the usual credentials and the given settings added.
    bool startSmtpsPeer(SmtpPeer* peer, const QJsonObject& extra)
    {
        QJsonObject config = peerConfig(QStringLiteral("smtps"));
        // Keys from extra replace those of the base configuration.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config[it.key()] = it.value();
        return peer->start(config);
    }

    static SmtpClientConfig smtpsConfig(const SmtpPeer& peer)
    {
        // The last argument false: no unencrypted connection allowed.
        return SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser, kPassword,
                                false);
    }

    static QString expectedEhloArgument()
    {
        // Built by the same function the client uses, from the local host name and the loopback
        // address, so it matches what the client sends in EHLO.
        return email_kit_impl::SmtpSessionEstablisher::ehloDomain(QHostInfo::localHostName(),
                                                                   QHostAddress(QHostAddress::LocalHost));
    }

    static quint16 closedPort()
    {
        // The listener closes when server leaves scope, so the port returned has nobody listening
        // on it unless something else takes it in the meantime.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    // A bare listener playing a hostile mail server: it greets each
    // connection and hands every line it receives, without its line end, to
    // answer.
    bool startScriptedServer(QTcpServer* server, const std::function<void(QTcpSocket*, const QByteArray&)>& answer)
    {
        if (!server->listen(QHostAddress::LocalHost, 0))
            return false;
        QObject::connect(server, &QTcpServer::newConnection, &m_owner, [server, answer] {
            // Each connection is greeted at once; lines are read only as whole lines, and a
            // partial line waits for its end in the socket.
            QTcpSocket* socket = server->nextPendingConnection();
            socket->write("220 smtp.test ready\r\n");
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                while (socket->canReadLine())
                    answer(socket, socket->readLine().trimmed());
            });
        });
        return true;
    }

    static QTemporaryDir* s_dir;
    static test_support::TestCertificates* s_certificates;
    QObject m_owner;
    QList<SmtpOutcome> m_outcomes;
};

QTemporaryDir* SmtpClientTest::s_dir = nullptr;
test_support::TestCertificates* SmtpClientTest::s_certificates = nullptr;

TEST_F(SmtpClientTest, SmtpsWithTestCaAuthenticatesWithPlainAndSendsQuitWhenDestroyed)
{
    SmtpPeer peer;
    // The peer offers PLAIN and LOGIN, on implicit TLS.
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("smtps"))));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    // Queued before the session is ready; sent in order of send().
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("first")), QStringLiteral("t1")));
    // send accepts both at once; the session is set up after they are queued.
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("second")), QStringLiteral("t2")));
    // Both succeeded in the order of send.
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("t1=NoError"), QStringLiteral("t2=NoError")}));

    // With both offered, PLAIN was used, and the single EHLO shows that both messages went over
    // one session.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("auth")), QStringList{QStringLiteral("PLAIN")});
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")), QStringList{expectedEhloArgument()});
    // No blank after the colon.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("mail")),
              QStringList(2, QStringLiteral("FROM:<server@example.test>")));
    EXPECT_EQ(peer.eventArgs(QStringLiteral("rcpt")), QStringList(2, QStringLiteral("TO:<bob@example.test>")));
    // The peer gives back each message's data after undoing the dot stuffing; the subjects are
    // checked as the client encoded them.
    const QList<QByteArray> messages = peer.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(0).contains("Subject: =?UTF-8?B?Zmlyc3Q=?=\r\n"));
    EXPECT_TRUE(messages.at(1).contains("Subject: =?UTF-8?B?c2Vjb25k?=\r\n"));

    // Deleting the client ends its session with QUIT, which the peer records as an event.
    delete client;
    EXPECT_TRUE(peer.waitForEvents(QStringLiteral("quit"), 1));
}

TEST_F(SmtpClientTest, StartTlsWithTestCaThenAuthLoginWhenOnlyLoginIsOffered)
{
    SmtpPeer peer;
    // Only LOGIN is offered, so the client must fall back to it.
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("starttls"), {QStringLiteral("LOGIN")})));
    // The four-argument configuration, which this test shows upgrading with STARTTLS before
    // authenticating.
    auto* client = newClient(SmtpClientConfig(QStringLiteral("127.0.0.1"), peer.port(), kUser, kPassword));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("over starttls")), QStringLiteral("tag")));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("tag=NoError")});
    // EHLO before and after STARTTLS; authentication only once encrypted.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 2);
    EXPECT_EQ(peer.eventArgs(QStringLiteral("auth")), QStringList{QStringLiteral("LOGIN")});
    EXPECT_EQ(peer.messages().size(), 1);
}

TEST_F(SmtpClientTest, UnencryptedConnectionAllowedSkipsStartTls)
{
    SmtpPeer peer;
    QJsonObject config = peerConfig(QStringLiteral("starttls"));
    // The peer accepts authentication over an unencrypted connection.
    config[QStringLiteral("auth_require_tls")] = false;
    ASSERT_TRUE(peer.start(config));
    // The final true allows an unencrypted connection; the client then does not use STARTTLS
    // although the peer offers it, so one EHLO is seen.
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, true));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("plain")), QStringLiteral("tag")));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("tag=NoError")});
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 1);
    EXPECT_EQ(client->smtpSocket()->sslSocket()->isEncrypted(), false);
}

TEST_F(SmtpClientTest, ServerWithoutStartTlsFailsEveryMessageWithConnectionError)
{
    SmtpPeer peer;
    // A plain peer offers no STARTTLS, and the default configuration forbids an unencrypted
    // session, so the client gives up.
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("plain"))));
    auto* client = newClient(SmtpClientConfig(QStringLiteral("127.0.0.1"), peer.port(), kUser, kPassword));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("a")), QStringLiteral("a")));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("a=ConnectionError")});
    // The missing STARTTLS is recorded as TlsError, a kind that leads to no new connection.
    EXPECT_EQ(client->smtpSocket()->lastError().kind(), email_kit_impl::SmtpSocketError::TlsError);
}

TEST_F(SmtpClientTest, UntrustedServerCertificateFailsTheQueueWithoutRetrying)
{
    QString certificatePath;
    QString keyPath;
    // A self-signed certificate is not signed by the test CA that the process trusts.
    ASSERT_TRUE(test_support::makeSelfSignedCertificate(s_dir->path(), QStringLiteral("127.0.0.1"), &certificatePath,
                                                        &keyPath));
    QJsonObject config = peerConfig(QStringLiteral("smtps"));
    config[QStringLiteral("cert")] = certificatePath;
    config[QStringLiteral("key")] = keyPath;
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(config));
    test_support::LogCapture log;
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("a")), QStringLiteral("a")));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("a=ConnectionError")});
    EXPECT_TRUE(log.contains(QStringLiteral("SSL Handshake failed: ")));
    EXPECT_EQ(client->smtpSocket()->lastError().kind(), email_kit_impl::SmtpSocketError::TlsError);
    // A wait whose condition never holds serves as a 500 ms pause that keeps the event loop
    // running, so a reconnect would have time to happen.
    test_support::waitUntil([] { return false; }, 500);
    EXPECT_EQ(client->smtpSocket()->state(), email_kit_impl::SmtpSocket::Disconnected);
    // The handshake fails before any SMTP command, so the peer records no EHLO.
    EXPECT_TRUE(peer.eventArgs(QStringLiteral("ehlo")).isEmpty());
}

TEST_F(SmtpClientTest, RefusedAuthenticationFailsTheQueueAndLaterMessagesWait)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("smtps"))));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              QStringLiteral("wrong"), false));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("a")), QStringLiteral("a")));
    ASSERT_TRUE(client->send(testMessage(QStringLiteral("b")), QStringLiteral("b")));
    ASSERT_TRUE(waitForOutcomes(2));
    // A refused authentication fails every queued message, not only the first.
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("a=AuthError"), QStringLiteral("b=AuthError")}));

    // No further connection attempt: a later message is accepted and waits.
    EXPECT_TRUE(client->send(testMessage(QStringLiteral("c")), QStringLiteral("c")));
    // No outcome within 700 ms and one message queued: after an authentication failure no further
    // connection is tried, though send still takes messages.
    EXPECT_FALSE(waitForOutcomes(3, 700));
    EXPECT_EQ(client->queuedCount(), 1);
    // A single AUTH: both failures came from one attempt.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("auth")).size(), 1);
}

TEST_F(SmtpClientTest, RefusedRecipientFailsOnlyItsMessage)
{
    SmtpPeer peer;
    QJsonObject config = peerConfig(QStringLiteral("smtps"));
    // The peer refuses this recipient for good.
    config[QStringLiteral("refuse_rcpt")] = QJsonArray{QStringLiteral("nobody@example.test")};
    ASSERT_TRUE(peer.start(config));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    client->send(testMessage(QStringLiteral("1")), QStringLiteral("1"));
    // Message 2 has one accepted and one refused recipient.
    client->send(testMessage(QStringLiteral("2"), {QStringLiteral("bob@example.test"), QStringLiteral("nobody@example.test")}),
                 QStringLiteral("2"));
    client->send(testMessage(QStringLiteral("3")), QStringLiteral("3"));
    ASSERT_TRUE(waitForOutcomes(3));
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("1=NoError"), QStringLiteral("2=SmtpServerError"),
                                           QStringLiteral("3=NoError")}));
    // The second message stopped at its refused recipient, before DATA.
    EXPECT_EQ(peer.messages().size(), 2);
    // Four RCPT commands: one for message 1, two for message 2 (the accepted one, then the refused
    // one), one for message 3.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("rcpt")).size(), 4);
    // One EHLO: a refused recipient fails its message but keeps the session for the next one.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 1);
}

TEST_F(SmtpClientTest, DroppedConnectionResendsTheMessageAfterReconnecting)
{
    SmtpPeer peer;
    QJsonObject config = peerConfig(QStringLiteral("smtps"));
    // The peer closes the connection during the transfer of data that holds this marker; unlike
    // the case with drop_always later, it drops only once.
    config[QStringLiteral("drop_marker")] = QStringLiteral("DROP-ONCE");
    ASSERT_TRUE(peer.start(config));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    // The marker sits in the body, so the drop happens during DATA.
    client->send(testMessage(QStringLiteral("dropped"), {QStringLiteral("bob@example.test")}, QStringLiteral("DROP-ONCE")),
                 QStringLiteral("dropped"));
    client->send(testMessage(QStringLiteral("next")), QStringLiteral("next"));
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("dropped=NoError"), QStringLiteral("next=NoError")}));
    EXPECT_EQ(peer.eventArgs(QStringLiteral("dropped")).size(), 1);
    // A second session; the interrupted message went again in full, first.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 2);
    const QList<QByteArray> messages = peer.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(0).contains("DROP-ONCE"));
    // No third outcome: the dropped message was reported once, as a success.
    EXPECT_FALSE(waitForOutcomes(3, 300));
}

TEST_F(SmtpClientTest, ServerStallingAfterMailFromTimesOutAndTheMessageGoesOverANewConnection)
{
    SmtpPeer peer;
    // The peer leaves the first MAIL FROM unanswered.
    ASSERT_TRUE(startSmtpsPeer(&peer, {{QStringLiteral("stall_mail"), 1}}));
    email_kit_impl::SmtpTimings timings = testTimings();
    // A reply time-out of 1.5 s lets the stalled session end quickly.
    timings.m_commandReplyTimeoutMillis = 1500;
    test_support::LogCapture log;
    auto* client = newClient(smtpsConfig(peer), QString(), timings);
    client->send(testMessage(QStringLiteral("stalled once")), QStringLiteral("stalled"));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("stalled=NoError")});
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer in time; closing the connection.")));
    // Two MAIL FROM, two EHLO and one message: the first session timed out after MAIL FROM, and
    // the message went through over a second one.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("mail")).size(), 2);
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 2);
    EXPECT_EQ(peer.messages().size(), 1);
}

TEST_F(SmtpClientTest, AMessageThatNeverGetsThroughIsReportedAfterItsTries)
{
    struct Case {
        const char* name;
        QJsonObject peerConfig;
        // The peer's event of each try.
        const char* tryEvent;
        const char* outcome;
    };
    // Three servers a message never gets through; each must report the message after exactly
    // m_maxTransferAttempts (3) tries, as the peer's count of that try's event shows. The time-out
    // and the dropped connection give ConnectionError; the refusal for now gives SmtpServerError.
    const Case cases[] = {
        {"never answers MAIL FROM", {{QStringLiteral("stall_mail"), 99}}, "mail", "never=ConnectionError"},
        {"refuses for now (451) for ever", {{QStringLiteral("tempfail_mail"), 99}}, "mail", "never=SmtpServerError"},
        {"closes mid-DATA every time",
         {{QStringLiteral("drop_marker"), QStringLiteral("never")}, {QStringLiteral("drop_always"), true}}, "dropped",
         "never=ConnectionError"},
    };
    email_kit_impl::SmtpTimings timings = testTimings();
    // A reply time-out of 800 ms keeps three stalled tries, each followed by a 200 ms reconnect
    // pause, well within the 20 s wait.
    timings.m_commandReplyTimeoutMillis = 800;
    timings.m_maxTransferAttempts = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        SmtpPeer peer;
        ASSERT_TRUE(startSmtpsPeer(&peer, c.peerConfig));
        // The unique_ptr deletes this client at the end of each pass, before the peer of the same
        // pass goes.
        std::unique_ptr<email_kit_impl::SmtpClientImpl> client(newClient(smtpsConfig(peer), QString(), timings));
        client->send(testMessage(QStringLiteral("never"), {QStringLiteral("bob@example.test")}, QStringLiteral("never")),
                     QStringLiteral("never"));
        ASSERT_TRUE(waitForOutcomes(1, 20000));
        EXPECT_EQ(outcomeTexts(), QStringList{QLatin1String(c.outcome)});
        EXPECT_EQ(peer.eventArgs(QLatin1String(c.tryEvent)).size(), 3);
        // No data was accepted in any case: the 451 and the stall come before DATA, and the drop
        // cuts the data short.
        EXPECT_TRUE(peer.messages().isEmpty());
    }
}

TEST_F(SmtpClientTest, TheBackupKeepsTheMessageInTransfer)
{
    SmtpPeer peer;
    // The peer never answers MAIL FROM, so the first message stays in transfer.
    ASSERT_TRUE(startSmtpsPeer(&peer, {{QStringLiteral("stall_mail"), 99}}));
    // Destroyed while its message waits for the reply to MAIL FROM: the
    // message is in the backup, ahead of the one queued behind it.
    const QString sessionName = s_dir->filePath(QStringLiteral("in_transfer_session"));
    auto* client = newClient(smtpsConfig(peer), sessionName);
    client->send(testMessage(QStringLiteral("in transfer")), QStringLiteral("a"));
    client->send(testMessage(QStringLiteral("queued")), QStringLiteral("b"));
    // Waiting for the first MAIL FROM makes sure the message is in transfer when the client is
    // deleted.
    ASSERT_TRUE(peer.waitForEvents(QStringLiteral("mail"), 1));
    delete client;
    // Deletion reports nothing; both messages are kept for the backup instead.
    EXPECT_TRUE(m_outcomes.isEmpty());
    // SmtpBackup::filePath gives the file for a session name; another test shows it as the name
    // with ".mail.backup" appended.
    QFile file(email_kit_impl::SmtpBackup::filePath(sessionName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<MailQueueEntry> restored;
    ASSERT_TRUE(email_kit_impl::SmtpBackup::fromByteArray(file.readAll(), &restored));
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored.at(0).mailMessage().subject(), QStringLiteral("in transfer"));
    EXPECT_EQ(restored.at(1).mailMessage().subject(), QStringLiteral("queued"));
}

TEST_F(SmtpClientTest, GreetingRefusedForNowOrNeverSentLeadsToNewConnectionsWithoutFailingTheQueue)
{
    // No real mail server stays silent: a bare listener plays the hostile one.
    // The first connection is refused for now (421), the others never greeted.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connectionCount = 0;
    // Counts every connection; only the first receives a greeting, a 421, and the rest receive
    // nothing.
    QObject::connect(&server, &QTcpServer::newConnection, &m_owner, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        if (++connectionCount == 1)
            socket->write("421 4.3.2 Service not available, try later\r\n");
    });
    email_kit_impl::SmtpTimings timings = testTimings();
    // A reply time-out of 500 ms ends each connection that never gets its greeting quickly.
    timings.m_commandReplyTimeoutMillis = 500;
    test_support::LogCapture log;
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"),
                                              server.serverPort(), kUser, kPassword, true),
                             QString(), timings);
    client->send(testMessage(QStringLiteral("waits")), QStringLiteral("waits"));
    // Three connections within 10 s: both the 421 and the missing greeting were followed by new
    // connections.
    EXPECT_TRUE(test_support::waitUntil([&] { return connectionCount >= 3; }, 10000));
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer in time; closing the connection.")));
    // No outcome and one queued message: neither kind of failure ended the message.
    EXPECT_TRUE(m_outcomes.isEmpty());
    EXPECT_EQ(client->queuedCount(), 1);
}

TEST_F(SmtpClientTest, RefusalForNowIsTriedAgainLaterAndAPermanentOneIsReported)
{
    SmtpPeer peer;
    ASSERT_TRUE(startSmtpsPeer(&peer, {{QStringLiteral("tempfail_mail"), 2},
                                       {QStringLiteral("refuse_rcpt"), QJsonArray{QStringLiteral("nobody@example.test")}}}));
    auto* client = newClient(smtpsConfig(peer));
    // Both are refused for now (451) once, then the first goes through and
    // the second is refused for good (550 for its recipient).
    client->send(testMessage(QStringLiteral("1")), QStringLiteral("1"));
    client->send(testMessage(QStringLiteral("2"), {QStringLiteral("nobody@example.test")}), QStringLiteral("2"));
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("1=NoError"), QStringLiteral("2=SmtpServerError")}));
    EXPECT_EQ(peer.eventArgs(QStringLiteral("mail")).size(), 4);
    EXPECT_EQ(peer.messages().size(), 1);
    EXPECT_EQ(peer.eventArgs(QStringLiteral("ehlo")).size(), 1);
    EXPECT_FALSE(waitForOutcomes(3, 500));
}

TEST_F(SmtpClientTest, ClientOfOneTryReportsTheFirstRefusalOrFailedConnection)
{
    // A listener that refuses the session for now in its greeting.
    QTcpServer busyServer;
    ASSERT_TRUE(busyServer.listen(QHostAddress::LocalHost, 0));
    // Every connection gets the 421 greeting at once.
    QObject::connect(&busyServer, &QTcpServer::newConnection, &m_owner, [&] {
        busyServer.nextPendingConnection()->write("421 4.3.2 Service not available, try later\r\n");
    });
    // A listener that closes every connection as soon as it has accepted it.
    QTcpServer closingServer;
    ASSERT_TRUE(closingServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&closingServer, &QTcpServer::newConnection, &m_owner,
                     [&] { closingServer.nextPendingConnection()->close(); });
    SmtpPeer peer;
    ASSERT_TRUE(startSmtpsPeer(&peer, {{QStringLiteral("tempfail_mail"), 1}}));
    struct Case {
        const char* name;
        SmtpClientConfig config;
        // Of the two messages queued together.
        SmtpClientError first;
        SmtpClientError second;
    };
    // Each case queues two messages on a one-try client; the reported errors show how the failure
    // is classed.
    const Case cases[] = {
        {"nothing listens", SmtpClientConfig(QStringLiteral("127.0.0.1"), closedPort(), kUser, kPassword),
         SmtpClientError::ConnectionError, SmtpClientError::ConnectionError},
        {"greeting refused for now",
         SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"), busyServer.serverPort(), kUser,
                          kPassword, true),
         SmtpClientError::SmtpServerError, SmtpClientError::SmtpServerError},
        {"connection closed by the server at once",
         SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"), closingServer.serverPort(), kUser,
                          kPassword, true),
         SmtpClientError::ConnectionError, SmtpClientError::ConnectionError},
        // Only the first MAIL FROM is refused: the second message's one try
        // goes through.
        {"MAIL FROM refused for now", smtpsConfig(peer), SmtpClientError::SmtpServerError,
         SmtpClientError::NoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        // Tries::One gives each message one transfer, and a failed or lost connection ends every
        // message waiting for it.
        std::unique_ptr<SmtpClient> client(SmtpClient::create(c.config, QString(), nullptr, SmtpClient::Tries::One));
        QObject::connect(client.get(), &SmtpClient::mailMessageSendingFinished, &m_owner,
                         [this](const QString& tag, SmtpClientError error) { m_outcomes.append({tag, error}); });
        client->send(testMessage(QStringLiteral("once")), QStringLiteral("a"));
        client->send(testMessage(QStringLiteral("once")), QStringLiteral("b"));
        // Both outcomes arrive, although only one connection was made per case for the first
        // three: its failure ended the waiting message too.
        ASSERT_TRUE(waitForOutcomes(2));
        EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("a=") + c.first.name(),
                                               QStringLiteral("b=") + c.second.name()}));
        // Neither is tried again nor reported twice.
        EXPECT_FALSE(waitForOutcomes(3, 300));
    }
    // Over all cases the peer saw two MAIL FROM, both from the last case: one refused for now, one
    // accepted.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("mail")).size(), 2);
    EXPECT_EQ(peer.messages().size(), 1);
}

TEST_F(SmtpClientTest, ReplyOfEndlessLinesEndsTheConnectionWithoutHoldingTheThread)
{
    SmtpPeer peer;
    QJsonObject config = peerConfig(QStringLiteral("plain"));
    // The peer is set to flood its EHLO reply, the client's first command, with lines that do not
    // end the reply.
    config[QStringLiteral("flood_ehlo")] = true;
    ASSERT_TRUE(peer.start(config));
    // The thread's other work goes on while the flood is read.
    QElapsedTimer sinceLastTick;
    qint64 longestGap = 0;
    QTimer ticker;
    // Each 10 ms tick records the longest gap since the one before, a measure of how long the
    // client held the event loop.
    QObject::connect(&ticker, &QTimer::timeout, &m_owner, [&] {
        longestGap = qMax(longestGap, sinceLastTick.restart());
    });
    test_support::LogCapture log;
    std::unique_ptr<SmtpClient> client(
        SmtpClient::create(SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                            kPassword, true),
                           QString(), nullptr, SmtpClient::Tries::One));
    QObject::connect(client.get(), &SmtpClient::mailMessageSendingFinished, &m_owner,
                     [this](const QString& tag, SmtpClientError error) { m_outcomes.append({tag, error}); });
    sinceLastTick.start();
    ticker.start(10);
    client->send(testMessage(QStringLiteral("flooded")), QStringLiteral("a"));
    ASSERT_TRUE(waitForOutcomes(1));
    ticker.stop();
    // A reply past the bounds counts as a server error.
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("a=") + SmtpClientError(SmtpClientError::SmtpServerError).name()});
    EXPECT_TRUE(log.contains(QStringLiteral(" sent a reply of more than 512 lines or 65536 bytes; closing the "
                                            "connection to the broken server.")));
    // A flood read to its end in one pass would hold the thread for good; a
    // busy machine alone may hold it for a few hundred milliseconds.
    EXPECT_LT(longestGap, 2000);
    // The broken server is not connected to again.
    EXPECT_TRUE(peer.waitForEvents(QStringLiteral("ehlo"), 1));
    // No second EHLO within a second: after the broken server, the one-try client does not connect
    // again.
    EXPECT_FALSE(peer.waitForEvents(QStringLiteral("ehlo"), 2, 1000));
}

TEST_F(SmtpClientTest, AddressesBeyondAsciiGoOnlyWithSmtpUtf8AndAreNeverRewritten)
{
    const QString cyrillic = QStringLiteral("пётр@example.org");
    const QString latin1 = QStringLiteral("josé@example.org");
    // Run once with a peer that offers SMTPUTF8 and once with one that does not.
    for (const bool isSmtpUtf8Offered : {false, true}) {
        SmtpPeer peer;
        ASSERT_TRUE(startSmtpsPeer(&peer, {{QStringLiteral("smtputf8"), isSmtpUtf8Offered}}));
        m_outcomes.clear();
        test_support::LogCapture log;
        auto* client = newClient(smtpsConfig(peer));
        // The first message has a non-ASCII recipient, the second a non-ASCII sender, the third
        // only ASCII addresses.
        client->send(testMessage(QStringLiteral("cyrillic"), {cyrillic}), QStringLiteral("cyrillic"));
        client->send(MailMessage(MailAddress(latin1, QStringLiteral("José")),
                                 {MailAddress(QStringLiteral("bob@example.test"), QStringLiteral("Bob"))},
                                 QStringLiteral("latin1"), QStringLiteral("Hello"), MailContentType::PlainText),
                     QStringLiteral("latin1"));
        client->send(testMessage(QStringLiteral("ascii")), QStringLiteral("ascii"));
        ASSERT_TRUE(waitForOutcomes(3)) << isSmtpUtf8Offered;
        const QStringList mails = peer.eventArgs(QStringLiteral("mail"));
        const QStringList rcpts = peer.eventArgs(QStringLiteral("rcpt"));
        // No argument may contain '?': a non-ASCII address must never go out with its characters
        // replaced.
        for (const QString& arg : mails + rcpts)
            EXPECT_FALSE(arg.contains(QLatin1Char('?'))) << arg.toStdString();
        // Without SMTPUTF8 the two non-ASCII messages fail before their MAIL FROM is sent, so only
        // the ASCII message's one reaches the peer.
        if (!isSmtpUtf8Offered) {
            EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("cyrillic=SmtpServerError"),
                                                   QStringLiteral("latin1=SmtpServerError"),
                                                   QStringLiteral("ascii=NoError")}));
            EXPECT_TRUE(log.contains(QStringLiteral("does not offer SMTPUTF8: ") + cyrillic));
            EXPECT_EQ(mails, QStringList{QStringLiteral("FROM:<server@example.test>")});
            continue;
        }
        EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("cyrillic=NoError"), QStringLiteral("latin1=NoError"),
                                               QStringLiteral("ascii=NoError")}));
        // With SMTPUTF8 offered, the parameter is added to MAIL FROM only for the two messages
        // with non-ASCII addresses, the first because of its recipient.
        EXPECT_EQ(mails, (QStringList{QStringLiteral("FROM:<server@example.test> SMTPUTF8"),
                                      QStringLiteral("FROM:<") + latin1 + QStringLiteral("> SMTPUTF8"),
                                      QStringLiteral("FROM:<server@example.test>")}));
        EXPECT_EQ(rcpts.value(0), QStringLiteral("TO:<") + cyrillic + QLatin1Char('>'));
        // The header fields carry the addresses as UTF-8 (RFC 6532).
        const QList<QByteArray> messages = peer.messages();
        ASSERT_EQ(messages.size(), 3);
        // The display name is still an encoded word, while the address itself goes as raw UTF-8.
        EXPECT_TRUE(messages.at(0).contains(QByteArray("To: =?UTF-8?B?Qm9i?= <" + cyrillic.toUtf8() + ">\r\n")));
        EXPECT_TRUE(messages.at(1).contains(QByteArray(" <" + latin1.toUtf8() + ">\r\n")));
    }
}

TEST_F(SmtpClientTest, ForbiddenAddressFailsItsMessageAndDotLinesArriveIntact)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("smtps"))));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    test_support::LogCapture log;
    // CRLF in the recipient would start a second RCPT TO if it reached the wire.
    client->send(testMessage(QStringLiteral("injected"),
                             {QStringLiteral("bob@example.test>\r\nRCPT TO:<evil@example.test")}),
                 QStringLiteral("injected"));
    client->send(testMessage(QStringLiteral("angle"), {QStringLiteral("a<b@example.test")}), QStringLiteral("angle"));
    // A message without recipients fails as well; all three fail with SmtpServerError before any
    // RCPT of their own.
    client->send(testMessage(QStringLiteral("no recipients"), {}), QStringLiteral("empty"));
    // Lines that start with a period, a line starting with two of them, and LF, CRLF and lone CR
    // line ends.
    client->send(testMessage(QStringLiteral("dots"), {QStringLiteral("bob@example.test")},
                             QStringLiteral(".\nsecond line\n.hidden\r\n..double\rlast")),
                 QStringLiteral("dots"));
    ASSERT_TRUE(waitForOutcomes(4));
    EXPECT_EQ(outcomeTexts(), (QStringList{QStringLiteral("injected=SmtpServerError"),
                                           QStringLiteral("angle=SmtpServerError"),
                                           QStringLiteral("empty=SmtpServerError"), QStringLiteral("dots=NoError")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Mail address contains a forbidden character")));
    // Only the last message's recipient reached the peer; the three refused messages sent no RCPT.
    EXPECT_EQ(peer.eventArgs(QStringLiteral("rcpt")), QStringList{QStringLiteral("TO:<bob@example.test>")});
    const QList<QByteArray> messages = peer.messages();
    ASSERT_EQ(messages.size(), 1);
    // The peer undid the dot stuffing, so each line arrives as written, with every line end made
    // CRLF and a CRLF added after "last".
    EXPECT_TRUE(messages.at(0).endsWith("\r\n\r\n.\r\nsecond line\r\n.hidden\r\n..double\r\nlast\r\n"))
        << messages.at(0).toStdString();
}

TEST_F(SmtpClientTest, LongSubjectNamesBodyLinesAndAttachmentsReachTheServerIntact)
{
    // The server refuses a line of more than 998 bytes; none of these texts
    // may turn into one.
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("smtps"))));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false));
    // 700 two-byte characters: 1400 bytes of subject before " end".
    const QString subject = QString(700, QChar(0x00e9)) + QStringLiteral(" end");
    const QString longName = QString(500, QChar(0x0416));
    QList<MailAddress> recipients;
    // 30 recipients with display names, then one whose name is 500 two-byte characters, make the
    // To field far longer than one line.
    for (int i = 0; i < 30; ++i)
        recipients.append(MailAddress(QStringLiteral("user%1@example.test").arg(i), QStringLiteral("Person %1").arg(i)));
    recipients.append(MailAddress(QStringLiteral("long@example.test"), longName));
    // A 3000-byte line in the HTML body, then a line holding only a period.
    const QString body = QStringLiteral("<p>") + QString(3000, QLatin1Char('w')) + QStringLiteral("</p>\n.\nend");
    MailMessage message(MailAddress(QStringLiteral("server@example.test"), longName), recipients, subject, body,
                        MailContentType::Html);
    QByteArray data(5000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    // A file name of 304 characters, too long for one encoded word.
    const QString fileName = QString(300, QLatin1Char('f')) + QStringLiteral(".bin");
    message.addAttachment(MailAttachment(data, fileName, QString()));
    ASSERT_TRUE(client->send(message, QStringLiteral("long")));
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("long=NoError")});

    const QList<QByteArray> texts = peer.messages();
    ASSERT_EQ(texts.size(), 1);
    for (const QByteArray& line : texts.at(0).split('\n'))
        EXPECT_LE(line.size(), 999) << line.left(80).toStdString();
    const QList<QJsonObject> parsed = peer.parsedMessages();
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed.at(0).value(QStringLiteral("subject")).toString(), subject);
    EXPECT_TRUE(parsed.at(0).value(QStringLiteral("from")).toString().startsWith(longName)) << parsed.at(0).value(QStringLiteral("from")).toString().toStdString();
    const QString to = parsed.at(0).value(QStringLiteral("to")).toString();
    EXPECT_TRUE(to.contains(QStringLiteral("Person 29 <user29@example.test>"))) << to.toStdString();
    EXPECT_TRUE(to.contains(longName + QStringLiteral(" <long@example.test>")));
    const QJsonArray parts = parsed.at(0).value(QStringLiteral("parts")).toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0)[QStringLiteral("type")].toString(), QStringLiteral("text/html"));
    // The decoded HTML part equals the body with LF made CRLF, so the long line and the
    // lone-period line came back unchanged.
    EXPECT_EQ(QByteArray::fromBase64(parts.at(0)[QStringLiteral("payload_b64")].toString().toLatin1()),
              QString(body).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8());
    EXPECT_EQ(parts.at(1)[QStringLiteral("filename")].toString(), fileName);
    EXPECT_EQ(QByteArray::fromBase64(parts.at(1)[QStringLiteral("payload_b64")].toString().toLatin1()), data);
}

TEST_F(SmtpClientTest, OverLongReplyLineIsDroppedUnheldAndOneThatNeverEndsEndsTheConnection)
{
    // No real mail server sends this: a bare listener plays the hostile one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Set by the newConnection handler; the greeting starts as "220-", a line that does not end
    // the reply, and its text follows in the chunks.
    QTcpSocket* peerSocket = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, &m_owner, [&] {
        peerSocket = server.nextPendingConnection();
        peerSocket->write("220-");
    });
    struct Case {
        const char* name;
        // Chunks of 16 KiB of the greeting's first line before its line end.
        int chunks;
        bool isLineEnded;
    };
    // A line over the longest kept but within the reply's bytes is dropped
    // and the reply goes on; one that never ends counts into the reply's
    // bytes like any other, and the reader stops at the bound.
    const Case cases[] = {
        {"line of 32 KiB, then its end", 2, true},
        {"line that never ends", 64 * 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peerSocket = nullptr;
        m_outcomes.clear();
        test_support::LogCapture log;
        const std::unique_ptr<SmtpClient> client = newOneTryPlainClient(server.serverPort());
        client->send(testMessage(QStringLiteral("long line")), QStringLiteral("a"));
        ASSERT_TRUE(test_support::waitUntil([&] { return peerSocket != nullptr; }));
        const QByteArray chunk(16 * 1024, 'x');
        qint64 written = 0;
        // The loop stops early once the client has closed the connection; waiting until
        // bytesToWrite is 0, then 1 ms more, keeps pace with the client's reading.
        for (int i = 0; i < c.chunks && peerSocket->state() == QAbstractSocket::ConnectedState; ++i) {
            written += peerSocket->write(chunk);
            test_support::waitUntil([&] { return peerSocket->bytesToWrite() == 0; }, 2000);
            test_support::waitUntil([] { return false; }, 1);
        }
        if (!c.isLineEnded) {
            // Ended as a broken server once the reply's bound was passed,
            // long before the line's 64 MiB and the reply's time-out.
            ASSERT_TRUE(waitForOutcomes(1));
            EXPECT_EQ(outcomeTexts(),
                      QStringList{QStringLiteral("a=") + SmtpClientError(SmtpClientError::SmtpServerError).name()});
            EXPECT_TRUE(log.contains(QStringLiteral(" sent a reply of more than 512 lines or 65536 bytes; closing the "
                                                    "connection to the broken server.")));
            EXPECT_TRUE(test_support::waitUntil(
                [&] { return peerSocket->state() == QAbstractSocket::UnconnectedState; }));
            // Under 8 MiB written: the client closed the connection soon after the reply's 65536
            // bytes, not at the end of the line.
            EXPECT_LT(written, 8 * 1024 * 1024);
            continue;
        }
        // The long line is ended, then the greeting's last line; an EHLO from the client shows the
        // dropped line did not stop the reply.
        peerSocket->write("\r\n220 smtp.test ready\r\n");
        QByteArray received;
        EXPECT_TRUE(test_support::waitUntil([&] {
            received += peerSocket->readAll();
            return received.startsWith("EHLO ");
        }));
        // Aborting ends this connection before the next case's client connects; peerSocket is
        // reset at the start of each pass.
        peerSocket->abort();
    }
}

TEST_F(SmtpClientTest, EhloReplyOfEndlessLinesIsNotHeldInMemory)
{
    // No real mail server sends this: a bare listener plays the hostile one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peerSocket = nullptr;
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, &m_owner, [&] {
        peerSocket = server.nextPendingConnection();
        peerSocket->write("220 smtp.test ready\r\n");
    });
    test_support::LogCapture log;
    // The four-argument configuration: STARTTLS is required, so the STARTTLS keyword in the reply
    // decides what the client sends next.
    auto* client = newClient(SmtpClientConfig(QStringLiteral("127.0.0.1"), server.serverPort(), kUser, kPassword));
    ASSERT_TRUE(test_support::waitUntil([&] {
        if (peerSocket)
            received += peerSocket->readAll();
        return received.startsWith("EHLO ");
    }));
    QByteArray lines;
    // Within the bounds of one reply, and more keywords than are kept.
    for (int i = 0; i < 400; ++i)
        lines += "250-X" + QByteArray::number(i) + ' ' + QByteArray(140, 'v') + "\r\n";
    peerSocket->write(lines + "250 STARTTLS\r\n");
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("SMTP EHLO success")); }));
    for (const QString& line : log.messages()) {
        // The EHLO success record may hold some keywords but not all 60 KB of them.
        if (line.contains(QStringLiteral("SMTP EHLO success")))
            EXPECT_LT(line.size(), 100000);
    }
    // What the set-up needs of the reply is still there.
    EXPECT_TRUE(test_support::waitUntil([&] {
        received += peerSocket->readAll();
        return received.contains("STARTTLS\r\n");
    }));
    Q_UNUSED(client);
}

TEST_F(SmtpClientTest, ServerTextInTheRecordsIsQuotedAndCut)
{
    // No real mail server sends this: a bare listener plays the hostile one.
    // Its EHLO keyword and its AUTH LOGIN challenge hold line breaks and run
    // long.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // A line break followed by text laid out like a log record; copied into a record unquoted, it
    // would read as a record of its own.
    const QByteArray forged = "\n12:00:00:000 CRITICAL Forged::record:1 - forged";
    QObject::connect(&server, &QTcpServer::newConnection, &m_owner, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        socket->write("220 smtp.test ready\r\n");
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, forged] {
            while (socket->canReadLine()) {
                const QByteArray command = socket->readLine();
                // The EHLO reply carries a 4000-byte keyword; the AUTH LOGIN challenge decodes to
                // the forged text followed by 4000 bytes.
                if (command.startsWith("EHLO"))
                    socket->write("250-X" + QByteArray(4000, 'k') + "\r\n250 AUTH LOGIN\r\n");
                else if (command.startsWith("AUTH LOGIN"))
                    socket->write("334 " + QByteArray("Who are you?" + forged + QByteArray(4000, 'w')).toBase64()
                                  + "\r\n");
            }
        });
    });
    test_support::LogCapture log;
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtp, QStringLiteral("127.0.0.1"),
                                              server.serverPort(), kUser, kPassword, true));
    client->send(testMessage(QStringLiteral("refused")), QStringLiteral("refused"));
    ASSERT_TRUE(waitForOutcomes(1));
    int checked = 0;
    for (const QString& record : log.messages()) {
        // Only the EHLO success record and the record of the unknown challenge are checked: each
        // must be one line of fewer than 1024 characters.
        if (!record.contains(QStringLiteral("SMTP EHLO success"))
            && !record.contains(QStringLiteral("unknown credential")))
            continue;
        ++checked;
        EXPECT_FALSE(record.contains(QLatin1Char('\n'))) << record.left(300).toStdString();
        EXPECT_LT(record.size(), 1024) << record.left(300).toStdString();
    }
    // Both records were found, so neither was left out of the log.
    EXPECT_EQ(checked, 2);
}

TEST_F(SmtpClientTest, AuthLoginChallengeRepeatedOutOfOrderEndsTheSessionAsABrokenServer)
{
    // No real mail server sends this: a bare listener plays the hostile one.
    // It offers AUTH LOGIN and then answers every line with a challenge.
    const QByteArray userNameChallenge = "334 " + QByteArray("Username:").toBase64() + "\r\n";
    const QByteArray passwordChallenge = "334 " + QByteArray("Password:").toBase64() + "\r\n";
    struct Case {
        const char* name;
        // The challenges after the first "Username:", one per line received.
        QByteArray repeatedChallenge;
        // Lines the client sends after AUTH LOGIN before it leaves.
        QList<QByteArray> expectedAnswers;
    };
    const Case cases[] = {
        {"Username: again and again", userNameChallenge, {kUser.toUtf8().toBase64()}},
        {"Password: again and again", passwordChallenge,
         {kUser.toUtf8().toBase64(), kPassword.toUtf8().toBase64()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        QTcpServer server;
        QList<QByteArray> answers;
        bool isAuthStarted = false;
        // Lines after AUTH LOGIN, other than QUIT, are the client's answers to the challenges.
        ASSERT_TRUE(startScriptedServer(&server, [&](QTcpSocket* socket, const QByteArray& line) {
            if (line.startsWith("EHLO")) {
                socket->write("250-smtp.test\r\n250 AUTH LOGIN\r\n");
            } else if (line == "AUTH LOGIN") {
                isAuthStarted = true;
                socket->write(userNameChallenge);
            } else if (isAuthStarted && line != "QUIT") {
                answers.append(line);
                // In the Password case the first answer (the user name) gets the "Password:"
                // challenge a normal server would send, and every later answer gets it again; in
                // the other case "Username:" is repeated at once.
                socket->write(c.repeatedChallenge == passwordChallenge && answers.size() == 1 ? passwordChallenge
                                                                                              : c.repeatedChallenge);
            }
        }));
        test_support::LogCapture log;
        const std::unique_ptr<SmtpClient> client = newOneTryPlainClient(server.serverPort());
        client->send(testMessage(QStringLiteral("challenged")), QStringLiteral("a"));
        ASSERT_TRUE(waitForOutcomes(1));
        EXPECT_EQ(outcomeTexts(),
                  QStringList{QStringLiteral("a=") + SmtpClientError(SmtpClientError::SmtpServerError).name()});
        // The client answers each challenge only once: only the user name in the first case, the
        // user name and the password in the second.
        EXPECT_EQ(answers, c.expectedAnswers);
        EXPECT_TRUE(log.contains(QStringLiteral("server repeated a challenge already answered")));
        EXPECT_TRUE(log.contains(QStringLiteral("closing the connection to the broken server.")));
        // The one try is over: no further connection.
        EXPECT_FALSE(waitForOutcomes(2, 300));
    }
}

TEST_F(SmtpClientTest, ReplyWhoseLinesCarryDifferentCodesEndsTheSessionAsABrokenServer)
{
    // No real mail server sends this: a bare listener plays the hostile one,
    // answering one command with a reply whose continuation line carries
    // another code than its last line.
    struct Case {
        const char* name;
        QByteArray command;
        QByteArray reply;
        SmtpClientError::Value expected;
    };
    // Each reply has a continuation line whose code differs from that of its last line; the third
    // case, with one code throughout, is the control that succeeds.
    const Case cases[] = {
        {"refused, then taken, mail", ".", "550-rejected\r\n250 queued\r\n", SmtpClientError::SmtpServerError},
        {"refused, then taken, credentials", "AUTH PLAIN", "535-refused\r\n235 ok\r\n",
         SmtpClientError::SmtpServerError},
        {"one code on every line", ".", "250-queued\r\n250 as id 1\r\n", SmtpClientError::NoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        QTcpServer server;
        ASSERT_TRUE(startScriptedServer(&server, [&](QTcpSocket* socket, const QByteArray& line) {
            // Checked first, so the case's reply replaces the usual answer to its command.
            if (line.startsWith(c.command))
                socket->write(c.reply);
            else if (line.startsWith("EHLO"))
                socket->write("250-smtp.test\r\n250 AUTH PLAIN\r\n");
            else if (line.startsWith("AUTH PLAIN"))
                socket->write("235 ok\r\n");
            else if (line == "DATA")
                socket->write("354 go on\r\n");
            else if (line.startsWith("MAIL") || line.startsWith("RCPT") || line == "." || line == "QUIT")
                socket->write("250 ok\r\n");
        }));
        test_support::LogCapture log;
        const std::unique_ptr<SmtpClient> client = newOneTryPlainClient(server.serverPort());
        client->send(testMessage(QStringLiteral("mixed")), QStringLiteral("a"));
        ASSERT_TRUE(waitForOutcomes(1));
        EXPECT_EQ(outcomeTexts(), QStringList{QStringLiteral("a=") + SmtpClientError(c.expected).name()});
        EXPECT_EQ(log.contains(QStringLiteral("sent a reply whose lines carry different codes")),
                  c.expected != SmtpClientError::NoError);
    }
}

TEST_F(SmtpClientTest, BackupKeepsWaitingMessagesAcrossARestart)
{
    const QString sessionName = s_dir->filePath(QStringLiteral("restart_session"));
    // The backup file is the session name with ".mail.backup" appended.
    const QString backupPath = sessionName + QStringLiteral(".mail.backup");
    const quint16 deadPort = closedPort();
    {
        // Nobody listens: the messages wait (connection refused is transient).
        std::unique_ptr<email_kit_impl::SmtpClientImpl> client(newClient(
            SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), deadPort, kUser, kPassword, false),
            sessionName));
        // Non-ASCII subject and body, and two attachments, one without MIME type and one without
        // file name, test what the backup round trip keeps.
        MailMessage withAttachments = testMessage(QStringLiteral("Grüße"), {QStringLiteral("bob@example.test")},
                                                  QStringLiteral("Код: 123456"));
        withAttachments.addAttachment(MailAttachment("data", QStringLiteral("a.bin"), QString()));
        withAttachments.addAttachment(MailAttachment("data", QString(), QStringLiteral("text/plain")));
        client->send(testMessage(QStringLiteral("one")), QStringLiteral("1"));
        client->send(withAttachments, QStringLiteral("2"));
        client->send(testMessage(QStringLiteral("three")), QStringLiteral("3"));
        // A 300 ms pause gives the client time to try the dead port; the refused connection leaves
        // all three messages queued.
        test_support::waitUntil([] { return false; }, 300);
        EXPECT_EQ(client->queuedCount(), 3);
    }
    EXPECT_TRUE(m_outcomes.isEmpty());
    ASSERT_TRUE(QFile::exists(backupPath));

    QList<MailQueueEntry> restored;
    {
        QFile file(backupPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(email_kit_impl::SmtpBackup::fromByteArray(file.readAll(), &restored));
    }
    ASSERT_EQ(restored.size(), 3);
    const QList<MailAttachment>& attachments = restored.at(1).mailMessage().attachments();
    ASSERT_EQ(attachments.size(), 2);
    // The attachment without MIME type comes back as application/octet-stream, and the one without
    // file name comes back null.
    EXPECT_EQ(attachments.at(0).mimeType(), QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(attachments.at(1).isNull());
    EXPECT_EQ(restored.at(1).mailMessage().body(), QStringLiteral("Код: 123456"));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start(peerConfig(QStringLiteral("smtps"))));
    auto* client = newClient(SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), peer.port(), kUser,
                                              kPassword, false),
                             sessionName);
    // A client created with the session name loads the backup and removes the file before the
    // constructor returns.
    EXPECT_FALSE(QFile::exists(backupPath));
    ASSERT_TRUE(waitForOutcomes(3));
    // All three succeed, each reported with an empty tag after the restart.
    EXPECT_EQ(outcomeTexts(), QStringList(3, QStringLiteral("=NoError")));
    const QList<QByteArray> messages = peer.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages.at(0).contains("Subject: =?UTF-8?B?b25l?="));
    EXPECT_TRUE(messages.at(1).contains(QStringLiteral("Код: 123456").toUtf8()));
    EXPECT_TRUE(messages.at(1).contains("filename=\"=?UTF-8?B?YS5iaW4=?=\""));
    EXPECT_TRUE(messages.at(2).contains("Subject: =?UTF-8?B?dGhyZWU=?="));

    // Destroyed with nothing waiting: no file.
    delete client;
    // The file is not written again, since nothing was left to keep.
    EXPECT_FALSE(QFile::exists(backupPath));
}

TEST_F(SmtpClientTest, UnparsableBackupStaysAndIsNotLoggedWithItsContents)
{
    const QString sessionName = s_dir->filePath(QStringLiteral("broken_session"));
    const QString backupPath = sessionName + QStringLiteral(".mail.backup");
    // A valid list whose only message lacks its attachment list.
    ArgList message;
    message.append(QStringLiteral("server@example.test"));
    message.append(QStringLiteral("Server"));
    message.append(ArgList());
    message.append(QStringLiteral("Your code"));
    // A marker string in the body that must never appear in the log.
    message.append(QStringLiteral("VERIFICATION-CODE-991177"));
    message.append(qint8(0));
    ArgList file;
    file.append(message);
    {
        QFile out(backupPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.toByteArray());
    }

    test_support::LogCapture log;
    std::unique_ptr<email_kit_impl::SmtpClientImpl> client(newClient(
        SmtpClientConfig(SmtpClientConfig::Smtps, QStringLiteral("127.0.0.1"), closedPort(), kUser, kPassword, false),
        sessionName));
    // The file could not be parsed, so the queue starts empty.
    EXPECT_EQ(client->queuedCount(), 0);
    // The unparsable file is left in place, neither removed nor overwritten.
    EXPECT_TRUE(QFile::exists(backupPath));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to parse serialized SMTP backup: ") + backupPath));
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QStringLiteral("VERIFICATION-CODE"))) << line.toStdString();
}

TEST_F(SmtpClientTest, BackupWriteCutOffMidwayLeavesTheOlderFileWhole)
{
    const QString sessionName = s_dir->filePath(QStringLiteral("cut_off_session"));
    const QString backupPath = email_kit_impl::SmtpBackup::filePath(sessionName);
    const auto queueOf = [](int count, const QString& subject) {
        QList<MailQueueEntry> queue;
        for (int i = 0; i < count; ++i)
            queue.append(MailQueueEntry(testMessage(subject, {QStringLiteral("bob@example.test")}, QString(1000, 'x')),
                                        QStringLiteral("tag")));
        return queue;
    };
    const auto readBack = [&](QList<MailQueueEntry>* queue) {
        QFile file(backupPath);
        return file.open(QIODevice::ReadOnly) && email_kit_impl::SmtpBackup::fromByteArray(file.readAll(), queue);
    };
    // The file on disk holds one message before the cut-off write.
    email_kit_impl::SmtpBackup::write(sessionName, queueOf(1, QStringLiteral("older")));

    // A child process whose disk "fills up" after 10,000 bytes writes a
    // queue five times as large over it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // The child may create no file larger than 10,000 bytes, far less than fifty messages of
        // over 1000 bytes each.
        const struct rlimit limit = {10000, 10000};
        setrlimit(RLIMIT_FSIZE, &limit);
        email_kit_impl::SmtpBackup::write(sessionName, queueOf(50, QStringLiteral("newer")));
        // _exit leaves the child without running exit handlers and static destructors of the
        // shared test state.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    QList<MailQueueEntry> restored;
    ASSERT_TRUE(readBack(&restored)) << "the backup file was left cut off";
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored.at(0).mailMessage().subject(), QStringLiteral("older"));
    // Only the backup file is left; whatever the child wrote partway was removed or never kept
    // beside it.
    EXPECT_EQ(QDir(s_dir->path()).entryList({QStringLiteral("cut_off_session*")}, QDir::Files),
              QStringList{QStringLiteral("cut_off_session.mail.backup")});

    // Written whole, the newer queue replaces the file.
    email_kit_impl::SmtpBackup::write(sessionName, queueOf(3, QStringLiteral("newer")));
    // A write that completes replaces the file, and the last entry comes back as the newer
    // queue's.
    ASSERT_TRUE(readBack(&restored));
    ASSERT_EQ(restored.size(), 3);
    EXPECT_EQ(restored.at(2).mailMessage().subject(), QStringLiteral("newer"));
}

TEST_F(SmtpClientTest, NullMessageAndNullConfigurationAreRefusedBySend)
{
    // A default SmtpClientConfig is null; send refuses any message on it, and a default
    // MailMessage as well, and nothing is queued.
    std::unique_ptr<email_kit_impl::SmtpClientImpl> nullConfig(newClient(SmtpClientConfig()));
    EXPECT_FALSE(nullConfig->send(testMessage(QStringLiteral("x")), QStringLiteral("x")));
    EXPECT_FALSE(nullConfig->send(MailMessage(), QStringLiteral("x")));
    EXPECT_EQ(nullConfig->queuedCount(), 0);
}

} // namespace
