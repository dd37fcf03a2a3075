/*
 * Tests the handlers that set and read server option records. Each request is sent through the
 * fixture's answer() as one administrator, and the test then checks what the property engine
 * stored and which events were taken. SetUp makes a throwaway certificate set and keeps four PEM
 * texts: the server certificate, its key, the CA key as a key that does not match, and an AES-256
 * encrypted copy of the server key made by running openssl. The TLS tests require a refused
 * request to leave the stored record byte-identical and to raise no event. The password tests
 * require a password to stay unless the request changes it, and to come back empty when read.
 */
#include "HandlerTestFixture.h"

#include "TestCertificates.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "handlers/server_options/ServerOptionRequests.h"

#include <QDir>
#include <QFile>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// Id of the user every request here is scoped to; SetUp registers it before any request is
// answered.
constexpr qint64 kOptionsAdmin = 1;

using client_server_protocol::ResponseError;

// A failed open is recorded as a non-fatal failure naming the path, and whatever readAll then
// gives is returned so the test goes on.
QString readText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

DirectoryServerOptions directoryOptions(const QString& adminPassword, const QString& adminDn)
{
    const DirectoryServerOptions& defaults = DirectoryServerOptions::defaultOptions();
    return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), 389), false, adminDn, adminPassword,
                                  defaults.baseDnForUserAuth(), defaults.attrNameForUserAuth(), false, 60000,
                                  defaults.fieldMapping());
}

class ServerOptionsTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kOptionsAdmin, true);
        ASSERT_TRUE(m_certificateDir.isValid());
        test_support::TestCertificates certificates;
        // Each test gets fresh certificate files in its own temporary directory, removed with the
        // fixture.
        ASSERT_TRUE(test_support::makeTestCertificates(m_certificateDir.path(), &certificates));
        m_certificate = readText(certificates.serverCertificatePath);
        m_key = readText(certificates.serverKeyPath);
        // The CA key parses as a real key but does not belong to the server certificate, which
        // gives the mismatched-pair case.
        m_otherKey = readText(certificates.caKeyPath);
        const QString encryptedKeyPath = QDir(m_certificateDir.path()).filePath(QStringLiteral("encrypted.key"));
        // openssl pkey re-encrypts the server key under AES-256 with kKeyPassword, so the result
        // loads only with that password.
        ASSERT_TRUE(test_support::runOpenSsl(
            m_certificateDir.path(),
            {QStringLiteral("pkey"), QStringLiteral("-in"), certificates.serverKeyPath, QStringLiteral("-aes256"),
             QStringLiteral("-passout"), QStringLiteral("pass:") + kKeyPassword, QStringLiteral("-out"),
             encryptedKeyPath}));
        m_encryptedKey = readText(encryptedKeyPath);
    }

    // Reads straight from the property engine rather than through a read request, so the stored
    // key password is visible here.
    ServerSslOptions storedSsl() const { return m_engine->serverPropertyEngine()->getServerSslOptions(); }

    // Always request id 1. The mode defaults to on-premises because a cloud server refuses every
    // SSL request, as the first row of the table below shows.
    std::unique_ptr<SetServerSslOptionsResponse> setSsl(const ServerSslOptions& options, bool changePassword,
                                                        ServerMode mode = ServerMode::OnPremises)
    {
        return answer(scope(kOptionsAdmin), SetServerSslOptionsRequest(1, options, changePassword), mode);
    }

    // Declared as a member with an initializer, so it is already set when SetUp builds the
    // encrypted key.
    const QString kKeyPassword = QStringLiteral("key-secret");
    QTemporaryDir m_certificateDir;
    QString m_certificate;
    QString m_key;
    QString m_otherKey;
    QString m_encryptedKey;
};

} // namespace

TEST_F(ServerOptionsTest, TlsOptionsAreCheckedBeforeAnythingIsStored)
{
    struct Row {
        const char* what;
        ServerSslOptions options;
        bool changePassword;
        ServerMode mode;
        // The whole error text, or (when it starts with "~") a part of it.
        QString error;
    };
    // Keeps the PEM armour around text that is not base64, so the certificate is recognised as PEM
    // but cannot be decoded.
    const QString garbage = QStringLiteral("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    const Row rows[] = {
        {"cloud mode, even switching off", ServerSslOptions(false, QString(), QString(), QString()), true,
         ServerMode::Cloud, QStringLiteral("Setting SSL options on a cloud server doesn't make sense")},
        {"no certificate, no key", ServerSslOptions(true, QString(), QString(), QString()), true,
         ServerMode::OnPremises, QStringLiteral("SSL Certificate is empty")},
        {"no key", ServerSslOptions(true, m_certificate, QString(), QString()), true, ServerMode::OnPremises,
         QStringLiteral("SSL Private Key is empty")},
        {"certificate that does not parse", ServerSslOptions(true, garbage, m_key, QString()), true,
         ServerMode::OnPremises, QStringLiteral("~")},
        {"key of another certificate", ServerSslOptions(true, m_certificate, m_otherKey, QString()), true,
         ServerMode::OnPremises, QStringLiteral("~")},
        {"encrypted key, wrong password", ServerSslOptions(true, m_certificate, m_encryptedKey, QStringLiteral("no")),
         true, ServerMode::OnPremises, QStringLiteral("~")},
        {"encrypted key, no password stored", ServerSslOptions(true, m_certificate, m_encryptedKey, kKeyPassword),
         false, ServerMode::OnPremises, QStringLiteral("~")},
    };
    // The snapshot and the drained event queue let the checks after the loop see only what the
    // rows themselves stored or announced.
    const ServerSslOptions before = storedSsl();
    takeEvents();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto response = setSsl(row.options, row.changePassword, row.mode);
        EXPECT_EQ(response->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
        // For "~" rows only the presence of some reason is checked, not its wording.
        if (row.error.startsWith(QLatin1Char('~')))
            EXPECT_FALSE(response->error().errorText().isEmpty());
        else
            EXPECT_EQ(response->error().errorText(), row.error);
        // No secret comes back in the refusal.
        EXPECT_FALSE(response->error().errorText().contains(kKeyPassword));
        // PEM private key headers contain this phrase, so a refusal that echoed the key text would
        // fail here.
        EXPECT_FALSE(response->error().errorText().contains(QStringLiteral("PRIVATE KEY")));
    }
    EXPECT_EQ(storedSsl().toByteArray(), before.toByteArray());
    EXPECT_TRUE(takeEvents().isEmpty());
}

// A pair that loads and matches but that the listener's TLS context refuses
// (OpenSSL's security level: "ee key too small") is refused with that
// reason: stored, it would fail every handshake.
TEST_F(ServerOptionsTest, APairTheTlsContextRefusesIsRefused)
{
    const ServerSslOptions before = storedSsl();
    // A 512-bit RSA pair and a 1024-bit DSA pair, both refused by the TLS context's security
    // level.
    for (const QString& kind : {QStringLiteral("rsa512"), QStringLiteral("dsa1024")}) {
        SCOPED_TRACE(kind.toStdString());
        QString certificatePath;
        QString keyPath;
        ASSERT_TRUE(test_support::makeWeakSelfSignedCertificate(m_certificateDir.path(), kind, kind, &certificatePath,
                                                                &keyPath));
        const auto response =
            setSsl(ServerSslOptions(true, readText(certificatePath), readText(keyPath), QString()), true);
        EXPECT_EQ(response->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError);
        EXPECT_TRUE(response->error().errorText().startsWith(
            QStringLiteral("The certificate and key cannot serve TLS connections: ")))
            << response->error().errorText().toStdString();
        EXPECT_TRUE(response->error().errorText().contains(QStringLiteral("too small")))
            << response->error().errorText().toStdString();
    }
    // Neither refusal may touch the stored record.
    EXPECT_EQ(storedSsl().toByteArray(), before.toByteArray());
}

TEST_F(ServerOptionsTest, TlsKeyPasswordIsKeptUnlessChangedAndNeverReadBack)
{
    // The first store must give the password with changePassword true, since the key is encrypted.
    EXPECT_EQ(setSsl(ServerSslOptions(true, m_certificate, m_encryptedKey, kKeyPassword), true)->error(),
              ResponseError());
    EXPECT_EQ(storedSsl().privateKeyPassword(), kKeyPassword);
    // The stored password opens the key when the request does not change it.
    EXPECT_EQ(setSsl(ServerSslOptions(true, m_certificate, m_encryptedKey, QStringLiteral("ignored")), false)->error(),
              ResponseError());
    EXPECT_EQ(storedSsl().privateKeyPassword(), kKeyPassword);

    // Read back through the request, the record carries the certificate and the encrypted key but
    // an empty password.
    const ServerSslOptions read = answer(scope(kOptionsAdmin), ServerSslOptionsRequest(2))->serverSslOptions();
    EXPECT_TRUE(read.isUseCaCertificateForSsl());
    EXPECT_EQ(read.caCertificateInPem(), m_certificate);
    EXPECT_EQ(read.caCertificatePrivateKey(), m_encryptedKey);
    EXPECT_TRUE(read.privateKeyPassword().isEmpty());

    // Switched off, anything is stored unchecked.
    EXPECT_EQ(setSsl(ServerSslOptions(false, QString(), QString(), QString()), true)->error(), ResponseError());
    EXPECT_FALSE(storedSsl().isUseCaCertificateForSsl());
    EXPECT_TRUE(storedSsl().caCertificateInPem().isEmpty());
}

TEST_F(ServerOptionsTest, DirectoryPasswordIsKeptUnlessChangedAndNeverReadBack)
{
    const HandlerScope admin = scope(kOptionsAdmin);
    // Sets the password "first" with the change flag on.
    EXPECT_EQ(answer(admin, SetDirectoryServerOptionsRequest(1, directoryOptions(QStringLiteral("first"),
                                                                                 QStringLiteral("cn=a")),
                                                             true))
                  ->error(),
              ResponseError());
    // With the change flag off, the new DN "cn=b" is stored but the password "other" is dropped,
    // keeping "first".
    EXPECT_EQ(answer(admin, SetDirectoryServerOptionsRequest(2, directoryOptions(QStringLiteral("other"),
                                                                                 QStringLiteral("cn=b")),
                                                             false))
                  ->error(),
              ResponseError());
    const DirectoryServerOptions stored = m_engine->serverPropertyEngine()->getDirectoryServerOptions();
    EXPECT_EQ(stored.adminPassword(), QStringLiteral("first"));
    EXPECT_EQ(stored.adminDn(), QStringLiteral("cn=b"));
    // The read request returns the DN and the enabled flag but blanks the password.
    const DirectoryServerOptions read = answer(admin, DirectoryServerOptionsRequest(3))->directoryServerOptions();
    EXPECT_TRUE(read.adminPassword().isEmpty());
    EXPECT_EQ(read.adminDn(), QStringLiteral("cn=b"));
    EXPECT_TRUE(read.isDirectoryServerEnabled());
}

TEST_F(ServerOptionsTest, PlainRecordsAreStoredAndReadWholeAndAnnouncedOnlyWhenChanged)
{
    const HandlerScope admin = scope(kOptionsAdmin);
    const SmtpServerOptions smtp(QStringLiteral("smtp.example.org"), 587, QStringLiteral("mailer"),
                                 QStringLiteral("smtp-secret"), QStringLiteral("a@example.org"), QStringLiteral("A"),
                                 false, false);
    // Drains earlier events so the count below covers only these three stores.
    takeEvents();
    EXPECT_EQ(answer(admin, SetSmtpServerOptionsRequest(1, smtp))->error(), ResponseError());
    EXPECT_EQ(answer(admin, SetPushNotificationOptionsRequest(2, PushNotificationOptions(false)))->error(),
              ResponseError());
    EXPECT_EQ(answer(admin, SetUserSelfRegistrationOptionsRequest(3, UserSelfRegistrationOptions(true, true)))
                  ->error(),
              ResponseError());
    // One event for each of the three records, since each changed from its previous value.
    EXPECT_EQ(takeEvents().size(), 3);
    // The same values again change nothing.
    answer(admin, SetSmtpServerOptionsRequest(4, smtp));
    answer(admin, SetPushNotificationOptionsRequest(5, PushNotificationOptions(false)));
    answer(admin, SetUserSelfRegistrationOptionsRequest(6, UserSelfRegistrationOptions(true, true)));
    EXPECT_TRUE(takeEvents().isEmpty());

    // The administrator's form is filled from the mail server record, password included.
    EXPECT_EQ(answer(admin, SmtpServerOptionsRequest(7))->smtpServerOptions().toByteArray(), smtp.toByteArray());
    EXPECT_FALSE(answer(admin, PushNotificationOptionsRequest(8))->pushNotificationOptions().isPushNotificationsEnabled());
    const UserSelfRegistrationOptions selfRegistration =
        answer(admin, UserSelfRegistrationOptionsRequest(9))->userSelfRegistrationOptions();
    EXPECT_TRUE(selfRegistration.isUserSelfRegistrationEnabled());
    EXPECT_TRUE(selfRegistration.isEmailVerificationRequired());
}

} // namespace handler_test
