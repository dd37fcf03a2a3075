#include "EndToEndFixture.h"

#include "SmtpPeer.h"
#include "TestCertificates.h"
#include "engine/ServerPropertyEngine.h"
#include "messages/SelfRegistrationMessages.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>

namespace talmex_server_app_test {
namespace {

using CodeError = csp::SendEmailAddressVerificationCodeError;

const QString kMailUser = QStringLiteral("mailer");
const QString kMailPassword = QStringLiteral("mail-secret");
const QString kMailedRecently =
    QStringLiteral("A code was mailed to this address a short while ago; try again in a few minutes");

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
        QJsonObject config;
        config[QStringLiteral("mode")] = QStringLiteral("starttls");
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

    int mailsTo(const QString& address)
    {
        return m_peer.eventArgs(QStringLiteral("rcpt")).count(QStringLiteral("TO:<") + address + u'>');
    }

    QTemporaryDir m_caDir;
    SmtpPeer m_peer;
};

// One throw-away name asks for a victim's address and a decoy's in turn,
// from several peers and in another letter case: the victim gets one mail.
TEST_F(SelfRegistrationEndToEndTest, AnAddressGetsOneMailWhateverNamesAndPeersAsk)
{
    const QString victim = QStringLiteral("victim@example.com");
    const QString decoy = QStringLiteral("decoy@example.com");
    const struct {
        const char* m_peer;
        QString m_address;
        QString m_errorText;
    } steps[] = {
        {"127.0.0.11", victim, QString()},
        {"127.0.0.11", decoy, QString()},
        {"127.0.0.11", victim, kMailedRecently},
        {"127.0.0.12", decoy, QString()},
        {"127.0.0.12", victim, kMailedRecently},
        {"127.0.0.13", QStringLiteral("Victim@Example.COM"), kMailedRecently},
        {"127.0.0.13", victim, kMailedRecently},
    };
    std::map<std::string, std::unique_ptr<BinaryProtocolClient>> clients;
    for (const auto& step : steps) {
        auto& client = clients[step.m_peer];
        if (!client)
            client = newClient(QString::fromLatin1(step.m_peer));
        const auto sent = askCode(*client, QStringLiteral("throwaway"), step.m_address);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sendEmailAddressVerificationCodeError() == CodeError::NoError, step.m_errorText.isEmpty())
            << step.m_peer << " " << step.m_address.toStdString();
        EXPECT_EQ(sent->errorString(), step.m_errorText) << step.m_peer << " " << step.m_address.toStdString();
    }
    ASSERT_TRUE(m_peer.waitForEvents(QStringLiteral("message"), 2));
    EXPECT_EQ(mailsTo(victim), 1);
    EXPECT_EQ(mailsTo(decoy), 1);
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

} // namespace
} // namespace talmex_server_app_test
