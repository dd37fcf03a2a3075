/*
 * Tests SslCertificateManager on a real engine over a SQLite file. The tests cover the choice
 * between the administrator's certificate from ServerSslOptions and a stored self-signed one,
 * creating, storing, reusing and renewing that self-signed certificate, the application exit when
 * none can be made, the daily renewal timer, and the certificate a TLS listener then shows.
 * Certificates are made with libcrypto or the openssl command, and a factory hook swaps the
 * self-signed generator for a quick or a failing one. createManager counts the manager's changed
 * signals in m_changed, and TearDown deletes the manager and the engine and clears both test
 * hooks.
 */
#include "SslCertificateManager.h"

#include "engine/ServerPropertyEngine.h"
#include "engine_impl/EngineImpl.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "prime/GreenTimerContext.h"
#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_listener/TcpListener.h"

#include "TestCertificates.h"
#include "TestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QSslSocket>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Validity in these tests is given in days and multiplied by this value; for example, 1095 days is
// 94,608,000 seconds.
constexpr qint64 kSslTestDaySeconds = 24 * 60 * 60;

// A PEM certificate and unencrypted private key.
struct PemPair {
    QByteArray certificate;
    QByteArray privateKey;
};

QByteArray sslTestBioBytes(BIO* bio)
{
    char* data = nullptr;
    // BIO_get_mem_data only points into the BIO's own buffer, so the bytes are copied here before
    // the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

// A self-signed RSA-2048 certificate valid from now + notBeforeSeconds to
// now + notAfterSeconds (either may lie in the past), made with libcrypto so
// that already expired certificates can be made too.
PemPair makeRsaPemPair(qint64 notBeforeSeconds, qint64 notAfterSeconds)
{
    PemPair pair;
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    X509* x509 = X509_new();
    X509_NAME* name = X509_NAME_new();
    BIO* certificateBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    // The && chain runs each step only if every step before it succeeded. X509_gmtime_adj adds the
    // offset to the current time, so a negative offset gives a past date, e.g. -1 day for a
    // certificate that expired yesterday.
    const bool ok = pkey && x509 && name && certificateBio && keyBio
        && ASN1_INTEGER_set(X509_get_serialNumber(x509), 7) == 1
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("talmex test"), -1, -1, 0)
            == 1
        && X509_set_subject_name(x509, name) == 1 && X509_set_issuer_name(x509, name) == 1
        && X509_gmtime_adj(X509_getm_notBefore(x509), long(notBeforeSeconds)) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(x509), long(notAfterSeconds)) != nullptr
        && X509_set_pubkey(x509, pkey) == 1 && X509_sign(x509, pkey, EVP_sha256()) > 0
        && PEM_write_bio_X509(certificateBio, x509) == 1
        && PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // On any failure both fields stay empty; the objects are freed either way, and the failure is
    // reported only after the cleanup.
    if (ok) {
        pair.certificate = sslTestBioBytes(certificateBio);
        pair.privateKey = sslTestBioBytes(keyBio);
    }
    BIO_free(keyBio);
    BIO_free(certificateBio);
    X509_NAME_free(name);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    EXPECT_TRUE(ok) << "cannot make a test certificate";
    return pair;
}

// Stands in for the RSA-4096 generator where a test only needs some fresh
// self-signed certificate: RSA-2048 is many times faster to make.
SslCertificate makeQuickSelfSignedCertificate(QStringList* errors)
{
    if (errors)
        errors->clear();
    // The same 1095-day validity the first test checks on the real generator, only with a smaller
    // key.
    const PemPair pair = makeRsaPemPair(0, 1095 * kSslTestDaySeconds);
    return SslCertificate(QSslCertificate(pair.certificate, QSsl::Pem),
                          QSslKey(pair.privateKey, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
}

SslCertificate failingSelfSignedCertificate(QStringList* errors)
{
    *errors = QStringList{QStringLiteral("no entropy"), QStringLiteral("no luck")};
    return SslCertificate();
}

QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Returned by the guard, so a loop that nothing ended is told apart from the exit code 1 the
// manager's failures are expected to give.
constexpr int kSslTestNoExitCode = 99;

// Runs the application's event loop as the process does; gives its exit code,
// or 99 when nothing ended it within the given time.
int runApplicationEventLoop(int guardMillis = 10000)
{
    // The guard lives on this stack frame and ends the loop through exit(), which makes exec()
    // return its code.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kSslTestNoExitCode); });
    guard.start(guardMillis);
    return QCoreApplication::exec();
}

// The time, in milliseconds, that the clock installed by the renewal test returns; only the test
// moves it.
std::atomic<qint64> g_sslTestTimerNow{0};

// The certificate that a TLS client is shown by a listener made with the
// manager's current choice, as the server makes its listener.
QSslCertificate certificatePresentedBy(const SslCertificate& sslCertificate)
{
    // Port 0 gives a free port, and serverPort() reads it back for the client.
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0), sslCertificate.certificate(),
                         sslCertificate.privateKey());
    // Sockets accepted by the listener are held here, so they are deleted when the function
    // returns.
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    QObject::connect(&listener, &TcpListener::newConnection,
                     [&accepted](QTcpSocket* socket) { accepted.emplace_back(socket); });
    QSslSocket client;
    // No peer verification: the test only wants to see which certificate is presented, self-signed
    // or not.
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    // Waits up to 20 seconds for the TLS handshake to finish.
    const bool encrypted = test_support::waitUntil([&client] { return client.isEncrypted(); }, 20000);
    EXPECT_TRUE(encrypted) << client.errorString().toStdString();
    const QSslCertificate presented = client.peerCertificate();
    client.abort();
    return presented;
}

// A real engine on a SQLite database in a temporary folder; the engine can be
// closed and opened again on the same file, as a restart of the process does.
class SslCertificateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        openEngine();
    }

    void TearDown() override
    {
        closeEngine();
        SslCertificateManager::setSelfSignedCertificateFactoryForTests(nullptr);
        GreenTimerContext::setClockForTests(nullptr);
    }

    void openEngine()
    {
        m_engine = new engine_impl::EngineImpl(
            new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"))), nullptr);
    }

    // Deleting the engine commits the open transaction, as at shutdown.
    void closeEngine()
    {
        // The manager is deleted before the engine it was built on.
        m_manager.reset();
        delete m_engine;
        m_engine = nullptr;
    }

    void createManager()
    {
        // A new manager makes its first choice inside the constructor, before the signal below is
        // connected, so that choice is never counted as a change.
        m_manager = std::make_unique<SslCertificateManager>(m_engine, nullptr);
        m_changed = 0;
        QObject::connect(m_manager.get(), &SslCertificateManager::changed, [this] { ++m_changed; });
    }

    ServerPropertyEngine* properties() { return m_engine->serverPropertyEngine(); }

    SelfSignedSslCertificateOptions storedSelfSigned() { return properties()->getSelfSignedSslCertificateOptions(); }

    void storeSelfSigned(const PemPair& pair)
    {
        properties()->setSelfSignedSslCertificateOptions(
            SelfSignedSslCertificateOptions(pair.certificate, pair.privateKey));
    }

    // The stored self-signed pair, as the manager would present it.
    SslCertificate storedSelfSignedCertificate()
    {
        // Built the same way as the manager's own choice, so it compares equal to sslCertificate()
        // when both hold the same stored pair.
        const SelfSignedSslCertificateOptions stored = storedSelfSigned();
        return SslCertificate(QSslCertificate(stored.caCertificateInPem(), QSsl::Pem),
                              QSslKey(stored.privateKeyInPem(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    }

    void setAdminOptions(bool use, const QByteArray& certificate, const QByteArray& key, const QString& password)
    {
        // Storing the options is enough to make the manager choose again: the tests read m_changed
        // right after this call, with no event loop pass in between.
        properties()->setServerSslOptions(
            ServerSslOptions(use, QString::fromUtf8(certificate), QString::fromUtf8(key), password));
    }

    // An administrator's certificate (EC P-256, by the openssl command) with
    // its key encrypted under the given pass phrase.
    PemPair makeAdminCertificate(const QString& name, const QString& passPhrase)
    {
        QString certificatePath;
        QString keyPath;
        EXPECT_TRUE(test_support::makeSelfSignedCertificate(m_dir.path(), name, &certificatePath, &keyPath));
        const QString encryptedKeyPath = keyPath + QStringLiteral(".enc");
        // Re-encrypts the plain key with AES-256 under the pass phrase and writes the result to a
        // new file next to it.
        EXPECT_TRUE(test_support::runOpenSsl(
            m_dir.path(), {QStringLiteral("pkey"), QStringLiteral("-in"), keyPath, QStringLiteral("-aes256"),
                           QStringLiteral("-passout"), QStringLiteral("pass:") + passPhrase, QStringLiteral("-out"),
                           encryptedKeyPath}));
        return PemPair{readTestFile(certificatePath), readTestFile(encryptedKeyPath)};
    }

    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
    std::unique_ptr<SslCertificateManager> m_manager;
    int m_changed = 0;
};

} // namespace

TEST_F(SslCertificateManagerTest, FirstStartCreatesAndStoresOneThatARestartReuses)
{
    // Captures the log messages written from here on.
    test_support::LogCapture log;
    createManager();
    // No factory hook is set, so the real RSA-4096 generator runs here.
    const SslCertificate first = m_manager->sslCertificate();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.privateKey().algorithm(), QSsl::Rsa);
    EXPECT_EQ(first.privateKey().length(), 4096);
    EXPECT_EQ(first.certificate().serialNumber(), QByteArray("01"));
    // The span from effective date to expiry must be exactly 1095 days, i.e. 94,608,000 seconds.
    const qint64 validSeconds = first.certificate().effectiveDate().secsTo(first.certificate().expiryDate());
    EXPECT_EQ(validSeconds, 1095 * kSslTestDaySeconds);
    EXPECT_TRUE(log.contains(QStringLiteral("Creating a new self-signed SSL certificate...")));
    EXPECT_TRUE(log.contains(QStringLiteral("A new self-signed SSL certificate created successfully.")));
    EXPECT_EQ(m_changed, 0) << "the first choice is made inside the constructor";

    const SelfSignedSslCertificateOptions stored = storedSelfSigned();
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.caCertificateInPem(), first.certificate().toPem());
    EXPECT_EQ(stored.privateKeyInPem(), first.privateKey().toPem());
    EXPECT_FALSE(stored.privateKeyInPem().contains("ENCRYPTED"));

    // A new process on the same database reads it back instead of making one.
    closeEngine();
    openEngine();
    log.clear();
    createManager();
    EXPECT_EQ(m_manager->sslCertificate(), first);
    EXPECT_TRUE(log.contains(QStringLiteral("Reading the saved self-signed SSL certificate from local storage...")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("The saved self-signed SSL certificate successfully read from local storage.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Creating a new self-signed SSL certificate...")));

    // A refresh that ends on the same certificate reads it again and changes nothing.
    log.clear();
    // A refresh reads storage again even when nothing changed, and it emits nothing when the
    // result equals the certificate in use.
    m_manager->refreshSslCertificate();
    EXPECT_EQ(m_changed, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Reading the saved self-signed SSL certificate from local storage...")));
    EXPECT_EQ(m_manager->sslCertificate(), first);
}

TEST_F(SslCertificateManagerTest, StoredCertificateIsRenewedWhenItExpiresWithinThirtyDays)
{
    // Renewals make new certificates, so the quick generator keeps the seven cases fast.
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    struct Case {
        const char* name;
        qint64 notBeforeDays;
        qint64 notAfterDays;
        bool renewed;
    };
    // Renewal happens when the expiry is at most 30 days away or notBefore lies in the future:
    // exactly 30 days still renews, 31 does not.
    const Case cases[] = {
        {"expired yesterday", -400, -1, true},
        {"expires in 10 days", -355, 10, true},
        {"expires in 29 days", 0, 29, true},
        {"expires in exactly 30 days", 0, 30, true},
        {"expires in 31 days", 0, 31, false},
        {"expires in 1000 days", 0, 1000, false},
        // Made while the system clock ran ahead: clients would refuse it
        // until that day comes.
        {"valid only from in 2 days", 2, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the stored pair before a new manager reads it; the previous manager
        // was reset at the end of the last round.
        const PemPair old = makeRsaPemPair(c.notBeforeDays * kSslTestDaySeconds, c.notAfterDays * kSslTestDaySeconds);
        storeSelfSigned(old);
        test_support::LogCapture log;
        createManager();
        const SslCertificate current = m_manager->sslCertificate();
        ASSERT_FALSE(current.isNull());
        // Comparing certificates, not keys, tells whether the stored one was kept.
        const bool isOld = current.certificate() == QSslCertificate(old.certificate, QSsl::Pem);
        EXPECT_EQ(isOld, !c.renewed);
        EXPECT_EQ(log.contains(QStringLiteral("Creating new one.")), c.renewed);
        EXPECT_EQ(log.contains(QStringLiteral("Creating a new self-signed SSL certificate...")), c.renewed);
        // The renewed one replaces the stored one, so the next start reads it.
        EXPECT_EQ(storedSelfSigned().caCertificateInPem() == old.certificate, !c.renewed);
        EXPECT_EQ(current, storedSelfSignedCertificate());
        // Whatever was chosen expires later than the renewal margin from now, so it would not be
        // renewed again straight away.
        EXPECT_GT(current.certificate().expiryDate(),
                  QDateTime::currentDateTimeUtc().addSecs(SslCertificateManager::kRenewalMarginSeconds));
        // The manager is reset before the next case stores its pair.
        m_manager.reset();
    }
}

TEST_F(SslCertificateManagerTest, DamagedStoredCertificateIsReplaced)
{
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    // Two unrelated pairs with a long enough validity, so only the damage decides each case.
    const PemPair good = makeRsaPemPair(0, 400 * kSslTestDaySeconds);
    const PemPair other = makeRsaPemPair(0, 400 * kSslTestDaySeconds);
    QString ecCertificatePath;
    QString ecKeyPath;
    // An EC pair from the openssl helper gives a key that is valid but not RSA.
    ASSERT_TRUE(test_support::makeSelfSignedCertificate(m_dir.path(), QStringLiteral("ec"), &ecCertificatePath,
                                                        &ecKeyPath));
    const PemPair ec{readTestFile(ecCertificatePath), readTestFile(ecKeyPath)};
    QByteArray truncatedCertificate = good.certificate;
    // Chopping 40 bytes cuts off the PEM footer and part of the body, so the certificate no longer
    // parses.
    truncatedCertificate.chop(40);

    struct Case {
        const char* name;
        PemPair stored;
    };
    const Case cases[] = {
        {"certificate not PEM", {QByteArray("not a certificate"), good.privateKey}},
        {"certificate cut short", {truncatedCertificate, good.privateKey}},
        {"key not PEM", {good.certificate, QByteArray("not a key")}},
        {"key empty", {good.certificate, QByteArray()}},
        {"key not RSA", ec},
        {"key of another certificate", {good.certificate, other.privateKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSelfSigned(c.stored);
        test_support::LogCapture log;
        createManager();
        EXPECT_TRUE(
            log.contains(QStringLiteral("Invalid self-signed SSL certificate from local storage. Creating new one.")));
        const SslCertificate current = m_manager->sslCertificate();
        ASSERT_FALSE(current.isNull());
        // The damaged pair is overwritten by the newly made one.
        EXPECT_NE(storedSelfSigned().caCertificateInPem(), c.stored.certificate);
        EXPECT_EQ(current, storedSelfSignedCertificate());
        m_manager.reset();
    }
}

TEST_F(SslCertificateManagerTest, AdministratorCertificateWinsAndEachRealChangeIsAnnouncedOnce)
{
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    createManager();
    const SslCertificate selfSigned = m_manager->sslCertificate();
    ASSERT_FALSE(selfSigned.isNull());
    const PemPair admin = makeAdminCertificate(QStringLiteral("admin"), QStringLiteral("s3cret"));
    const PemPair admin2 = makeAdminCertificate(QStringLiteral("admin2"), QStringLiteral("s3cret"));

    // Certificate fields given while the option is off are not looked at.
    test_support::LogCapture log;
    setAdminOptions(false, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    EXPECT_EQ(m_changed, 0);
    EXPECT_EQ(m_manager->sslCertificate(), selfSigned);

    // Turning the option on with a pair that loads switches over and emits one change.
    setAdminOptions(true, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    EXPECT_EQ(m_changed, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SSL certificate loaded successfully from ServerSslOptions")));
    EXPECT_EQ(m_manager->sslCertificate().certificate(), QSslCertificate(admin.certificate, QSsl::Pem));
    // An EC key, unlike the RSA key of the self-signed certificate.
    EXPECT_EQ(m_manager->sslCertificate().privateKey().algorithm(), QSsl::Ec);

    // The same certificate again, stored or only refreshed: no change.
    setAdminOptions(true, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    // Storing the same options and refreshing both give a certificate equal to the current one, so
    // m_changed stays at 1.
    m_manager->refreshSslCertificate();
    EXPECT_EQ(m_changed, 1);

    setAdminOptions(true, admin2.certificate, admin2.privateKey, QStringLiteral("s3cret"));
    EXPECT_EQ(m_changed, 2);
    EXPECT_EQ(m_manager->sslCertificate().certificate(), QSslCertificate(admin2.certificate, QSsl::Pem));

    // Switched off: the stored self-signed certificate is back.
    setAdminOptions(false, admin2.certificate, admin2.privateKey, QStringLiteral("s3cret"));
    EXPECT_EQ(m_changed, 3);
    // The certificate that comes back is the one made at the start, read from storage, not a new
    // one.
    EXPECT_EQ(m_manager->sslCertificate(), selfSigned);
}

TEST_F(SslCertificateManagerTest, AdministratorCertificateThatDoesNotLoadFallsBackToSelfSigned)
{
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    createManager();
    const SslCertificate selfSigned = m_manager->sslCertificate();
    const PemPair admin = makeAdminCertificate(QStringLiteral("admin"), QStringLiteral("s3cret"));
    const PemPair other = makeAdminCertificate(QStringLiteral("other"), QStringLiteral("s3cret"));
    // Pairs that load and match, but that the TLS context refuses.
    PemPair weak[2];
    const QString weakKinds[] = {QStringLiteral("rsa512"), QStringLiteral("dsa1024")};
    for (int i = 0; i < 2; ++i) {
        QString certificatePath;
        QString keyPath;
        ASSERT_TRUE(test_support::makeWeakSelfSignedCertificate(m_dir.path(), weakKinds[i], weakKinds[i],
                                                                &certificatePath, &keyPath));
        weak[i] = PemPair{readTestFile(certificatePath), readTestFile(keyPath)};
    }

    struct Case {
        const char* name;
        QByteArray certificate;
        QByteArray key;
        QString password;
    };
    // The cases cover a parse failure, a key that cannot be decrypted, a key that does not match,
    // empty fields, and keys the TLS context refuses.
    const Case cases[] = {
        {"certificate not PEM", QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
         admin.privateKey, QStringLiteral("s3cret")},
        {"wrong pass phrase", admin.certificate, admin.privateKey, QStringLiteral("wrong")},
        {"no pass phrase", admin.certificate, admin.privateKey, QString()},
        {"key of another certificate", admin.certificate, other.privateKey, QStringLiteral("s3cret")},
        {"everything empty", QByteArray(), QByteArray(), QString()},
        {"RSA key of 512 bits", weak[0].certificate, weak[0].privateKey, QString()},
        {"DSA key of 1024 bits", weak[1].certificate, weak[1].privateKey, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // While the self-signed certificate is in use, nothing changes.
        test_support::LogCapture log;
        // Reset in each round, so every case counts from zero.
        m_changed = 0;
        setAdminOptions(true, c.certificate, c.key, c.password);
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot create SSL certificate from ServerSslOptions")));
        // When the administrator's pair fails, the manager reads the stored self-signed pair
        // again.
        EXPECT_TRUE(log.contains(QStringLiteral("Reading the saved self-signed SSL certificate from local storage...")));
        // Falling back to the certificate already in use is not a change.
        EXPECT_EQ(m_changed, 0);
        EXPECT_EQ(m_manager->sslCertificate(), selfSigned);

        // After a good administrator's certificate, a bad one falls back.
        setAdminOptions(true, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
        EXPECT_EQ(m_changed, 1);
        setAdminOptions(true, c.certificate, c.key, c.password);
        // Coming from the administrator's certificate, the fallback is a real change.
        EXPECT_EQ(m_changed, 2);
        EXPECT_EQ(m_manager->sslCertificate(), selfSigned);
        // Switches the option off, so the next case starts from the self-signed certificate; the
        // change this may emit is discarded by the next round's reset.
        setAdminOptions(false, QByteArray(), QByteArray(), QString());
    }
}

TEST_F(SslCertificateManagerTest, FailureToCreateQuitsWithExitCodeOneThroughTheEventLoop)
{
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(failingSelfSignedCertificate);
    test_support::LogCapture log;
    // The constructor returns normally even though no certificate could be made.
    createManager();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create self-signed SSL certificate. Errors: no entropy; no luck")));
    EXPECT_TRUE(m_manager->sslCertificate().isNull());
    EXPECT_EQ(m_changed, 0);
    EXPECT_TRUE(storedSelfSigned().isNull()) << "nothing is stored";

    // The constructor returned normally; the exit comes with the next pass.
    EXPECT_EQ(runApplicationEventLoop(), 1);
}

TEST_F(SslCertificateManagerTest, FailureToReplaceADamagedOneKeepsTheCertificateInUseAndQuits)
{
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    createManager();
    const PemPair admin = makeAdminCertificate(QStringLiteral("admin"), QStringLiteral("s3cret"));
    // The administrator's certificate is in use before the stored pair is damaged.
    setAdminOptions(true, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    const SslCertificate adminCertificate = m_manager->sslCertificate();

    // The stored certificate is damaged and no new one can be made: the port
    // keeps its certificate rather than falling back to plain TCP.
    storeSelfSigned(PemPair{QByteArray("damaged"), QByteArray("damaged")});
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(failingSelfSignedCertificate);
    m_changed = 0;
    // Turning the option off forces a fallback to the damaged stored pair, and making a new one
    // fails.
    setAdminOptions(false, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    EXPECT_EQ(m_changed, 0);
    EXPECT_EQ(m_manager->sslCertificate(), adminCertificate);

    // The options were written in this pass: the exit waits for their commit.
    ASSERT_TRUE(m_engine->hasUncommittedWrites());
    bool committed = false;
    // Connected before the loop runs, so a commit during the loop is seen.
    QObject::connect(m_engine, &Engine::transactionCommitted, [&committed] { committed = true; });
    EXPECT_EQ(runApplicationEventLoop(), 1);
    EXPECT_TRUE(committed);
    EXPECT_FALSE(m_engine->hasUncommittedWrites());
    // The option written in this pass survived the exit: it is stored as off.
    EXPECT_FALSE(properties()->getServerSslOptions().isUseCaCertificateForSsl());
}

TEST_F(SslCertificateManagerTest, FailureToRenewAStillValidCertificateKeepsItWithoutQuitting)
{
    // Began 355 days ago and ends in 10 days: inside the 30-day margin but still valid.
    const PemPair expiring = makeRsaPemPair(-355 * kSslTestDaySeconds, 10 * kSslTestDaySeconds);
    storeSelfSigned(expiring);
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(failingSelfSignedCertificate);
    test_support::LogCapture log;
    createManager();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create self-signed SSL certificate. Errors: no entropy; no luck")));
    EXPECT_EQ(m_manager->sslCertificate().certificate(), QSslCertificate(expiring.certificate, QSsl::Pem));
    EXPECT_EQ(storedSelfSigned().caCertificateInPem(), expiring.certificate);
    // Nothing ends the loop within 300 ms, so the guard's code comes back instead of 1.
    EXPECT_EQ(runApplicationEventLoop(300), kSslTestNoExitCode);
}

TEST_F(SslCertificateManagerTest, ExpiryIsCheckedAgainOnceADayWhileTheServerRuns)
{
    g_sslTestTimerNow = 1000000;
    // Installed before createManager, so the manager's check is timed on this clock from the
    // moment it is made.
    GreenTimerContext::setClockForTests([] { return g_sslTestTimerNow.load(); });
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(makeQuickSelfSignedCertificate);
    createManager();
    const SslCertificate first = m_manager->sslCertificate();

    // A day later the certificate in use is close to its end (simulated by
    // storing one that is, since the wall clock cannot be moved here).
    const PemPair expiring = makeRsaPemPair(-355 * kSslTestDaySeconds, 10 * kSslTestDaySeconds);
    storeSelfSigned(expiring);
    // One second short of the interval after the manager was made, so the check is not yet due.
    g_sslTestTimerNow += SslCertificateManager::kRenewalCheckIntervalMillis - 1000;
    // onTimer runs whatever is due at the current test time; here nothing is.
    GreenTimerContext::instance()->onTimer();
    EXPECT_EQ(m_changed, 0);
    EXPECT_EQ(storedSelfSigned().caCertificateInPem(), expiring.certificate);

    // Now exactly one interval has passed: the check runs, finds the stored certificate near its
    // end, renews it and announces one change.
    g_sslTestTimerNow += 1000;
    GreenTimerContext::instance()->onTimer();
    EXPECT_EQ(m_changed, 1);
    EXPECT_NE(m_manager->sslCertificate(), first);
    EXPECT_NE(storedSelfSigned().caCertificateInPem(), expiring.certificate);
    EXPECT_EQ(m_manager->sslCertificate(), storedSelfSignedCertificate());

    // And again the next day, when nothing is due: no change.
    g_sslTestTimerNow += SslCertificateManager::kRenewalCheckIntervalMillis;
    GreenTimerContext::instance()->onTimer();
    EXPECT_EQ(m_changed, 1);
}

TEST_F(SslCertificateManagerTest, TlsClientsAreShownTheChosenCertificate)
{
    // No factory hook is set, so the real RSA-4096 generator runs.
    createManager();
    const SslCertificate selfSigned = m_manager->sslCertificate();
    // A listener built from the manager's choice shows exactly that certificate to a client.
    EXPECT_EQ(certificatePresentedBy(selfSigned), selfSigned.certificate());

    const PemPair admin = makeAdminCertificate(QStringLiteral("admin"), QStringLiteral("s3cret"));
    setAdminOptions(true, admin.certificate, admin.privateKey, QStringLiteral("s3cret"));
    // After the switch, a new listener shows the administrator's certificate instead.
    EXPECT_EQ(certificatePresentedBy(m_manager->sslCertificate()), QSslCertificate(admin.certificate, QSsl::Pem));
}
