/*
 * Tests how certificate and key bytes become an SslCertificate. A suite-wide fixture runs the
 * openssl command once. It writes an EC pair "a" and an RSA pair "b" into a temporary directory in
 * PEM, DER, traditional and encrypted forms, and each test reads them back through file().
 * loadCertificateAndKey is checked in three ways: every accepted combination against Qt's own
 * reading of the plain PEM files, refusals that must leave error lines, and the PBKDF2 iteration
 * bound. Further tests cover SslCertificate's null and equality rules and the output of
 * createSelfSignedCertificate, which is parsed again with OpenSSL to check its signature.
 */
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include "OpenSslTool.h"

#include <QDateTime>
#include <QSslKey>
#include <QTemporaryDir>

#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The fixture's encryption commands and every case that must decrypt share this value, so a key
// encrypted under any other passphrase would not load.
const QByteArray kPassphrase("correct horse");

// Fixtures made by the openssl command once per test process: an EC pair "a"
// and an RSA pair "b" in the key forms OpenSSL reads.
class SslCertificateUtilTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; a failed ASSERT returns from setup early and leaves
    // later fixture files unwritten.
    static void SetUpTestSuite()
    {
        // The directory and every file in it live until TearDownTestSuite resets this pointer.
        s_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_dir->isValid());
        const QString dir = s_dir->path();
        // openssl's -passout syntax: "pass:" followed by the literal passphrase.
        const QString pass = QStringLiteral("pass:") + QString::fromLatin1(kPassphrase);
        // The order matters: the two req commands create a.key and b.key, and every later pkey,
        // rsa, x509 and pkcs8 command reads one of them.
        const QList<QStringList> commands = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "a.key",
             "-out", "a.crt", "-subj", "/CN=a", "-days", "30"},
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "b.key", "-out", "b.crt", "-subj", "/CN=b",
             "-days", "30"},
            {"pkey", "-in", "a.key", "-aes256", "-passout", pass, "-out", "a_enc.key"},
            {"pkey", "-in", "b.key", "-traditional", "-out", "b_trad.key"},
            {"pkey", "-in", "b.key", "-traditional", "-aes256", "-passout", pass, "-out", "b_trad_enc.key"},
            {"x509", "-in", "a.crt", "-outform", "DER", "-out", "a.crt.der"},
            {"x509", "-in", "b.crt", "-outform", "DER", "-out", "b.crt.der"},
            {"pkey", "-in", "a.key", "-outform", "DER", "-out", "a.key.der"},
            {"rsa", "-in", "b.key", "-traditional", "-outform", "DER", "-out", "b_trad.key.der"},
            {"pkcs8", "-topk8", "-in", "a.key", "-outform", "DER", "-v2", "aes256", "-passout", pass, "-out",
             "a_enc.key.der"},
        };
        for (const QStringList& args : commands)
            ASSERT_TRUE(openssl_tool::run(dir, args));
        // ab.crt holds two PEM certificates with plain text between them; a load case expects only
        // the first one, certificate a, to be taken.
        ASSERT_TRUE(openssl_tool::writeFile(dir + "/ab.crt", file("a.crt") + "some text between\n" + file("b.crt")));
    }

    static void TearDownTestSuite() { s_dir.reset(); }

    // Only valid between SetUpTestSuite and TearDownTestSuite, since s_dir is null outside that
    // span.
    static QByteArray file(const QString& name) { return openssl_tool::readFile(s_dir->filePath(name)); }

    static std::unique_ptr<QTemporaryDir> s_dir;
};

std::unique_ptr<QTemporaryDir> SslCertificateUtilTest::s_dir;

TEST_F(SslCertificateUtilTest, LoadsMatchingPairsInEveryForm)
{
    // Each row pairs input files with the plain PEM files Qt reads as the expected result, so
    // every form must decode to the same certificate and key.
    struct Case {
        const char* certificate;
        const char* key;
        QByteArray passphrase;
        const char* expectedCertificate; // PEM that Qt reads for comparison
        const char* expectedKey;         // unencrypted PEM key
        QSsl::KeyAlgorithm algorithm;
    };
    // Some rows mix forms on purpose: a plain key given a passphrase, a PEM certificate with an
    // encrypted DER key, and a DER certificate with an encrypted traditional PEM key.
    const Case cases[] = {
        {"a.crt", "a.key", {}, "a.crt", "a.key", QSsl::Ec},
        {"a.crt", "a.key", "ignored for a plain key", "a.crt", "a.key", QSsl::Ec},
        {"a.crt", "a_enc.key", kPassphrase, "a.crt", "a.key", QSsl::Ec},
        {"b.crt", "b.key", {}, "b.crt", "b.key", QSsl::Rsa},
        {"b.crt", "b_trad.key", {}, "b.crt", "b.key", QSsl::Rsa},
        {"b.crt", "b_trad_enc.key", kPassphrase, "b.crt", "b.key", QSsl::Rsa},
        {"ab.crt", "a.key", {}, "a.crt", "a.key", QSsl::Ec}, // the first certificate of the text
        {"a.crt.der", "a.key.der", {}, "a.crt", "a.key", QSsl::Ec},
        {"a.crt.der", "a_enc.key.der", kPassphrase, "a.crt", "a.key", QSsl::Ec},
        {"a.crt", "a_enc.key.der", kPassphrase, "a.crt", "a.key", QSsl::Ec},
        {"b.crt.der", "b_trad.key.der", {}, "b.crt", "b.key", QSsl::Rsa},
        {"b.crt.der", "b_trad_enc.key", kPassphrase, "b.crt", "b.key", QSsl::Rsa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " + " + c.key);
        // Pre-filled so the empty-list check below shows that a successful load clears old entries
        // rather than only not appending.
        QStringList errors{QStringLiteral("stale entry")};
        const SslCertificate loaded =
            SslCertificateUtil::loadCertificateAndKey(file(c.certificate), file(c.key), c.passphrase, &errors);
        // A null result ends the whole test here, not just this row, printing the collected error
        // lines.
        ASSERT_FALSE(loaded.isNull()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(loaded.certificate(), QSslCertificate(file(c.expectedCertificate), QSsl::Pem));
        // The expected key is Qt's reading of the unencrypted PEM, so encrypted and DER inputs
        // must decrypt to exactly the same key.
        EXPECT_EQ(loaded.privateKey(), QSslKey(file(c.expectedKey), c.algorithm, QSsl::Pem, QSsl::PrivateKey));
        EXPECT_EQ(loaded.privateKey().algorithm(), c.algorithm);
        EXPECT_EQ(loaded.privateKey().type(), QSsl::PrivateKey);
    }
}

TEST_F(SslCertificateUtilTest, RefusesWithErrorLines)
{
    struct Case {
        const char* name;
        QByteArray certificate;
        QByteArray key;
        QByteArray passphrase;
    };
    // Every row must give a null result and at least one error line: some inputs cannot be parsed
    // at all, others parse but do not belong together or lack the right passphrase.
    const Case cases[] = {
        {"wrong passphrase", file("a.crt"), file("a_enc.key"), "wrong"},
        {"empty passphrase", file("a.crt"), file("a_enc.key"), {}},
        {"empty passphrase, traditional", file("b.crt"), file("b_trad_enc.key"), {}},
        {"empty passphrase, DER", file("a.crt"), file("a_enc.key.der"), {}},
        {"wrong passphrase, DER", file("a.crt.der"), file("a_enc.key.der"), "wrong"},
        {"key of another certificate", file("a.crt"), file("b.key"), {}},
        {"key of another certificate, DER", file("b.crt.der"), file("a.key.der"), {}},
        {"empty certificate", {}, file("a.key"), {}},
        {"empty key", file("a.crt"), {}, {}},
        {"certificate is a key", file("a.key"), file("a.key"), {}},
        {"truncated DER certificate", file("a.crt.der").left(100), file("a.key"), {}},
        {"truncated PEM key", file("a.crt"), file("a.key").left(80), {}},
        {"garbage", "\x30\x82 garbage", "\x30 garbage", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty, unlike the success test, so the non-empty check proves the load added
        // lines.
        QStringList errors;
        const SslCertificate loaded = SslCertificateUtil::loadCertificateAndKey(c.certificate, c.key, c.passphrase,
                                                                                &errors);
        EXPECT_TRUE(loaded.isNull());
        EXPECT_FALSE(errors.isEmpty());
        // Without a list the result is the same.
        EXPECT_TRUE(SslCertificateUtil::loadCertificateAndKey(c.certificate, c.key, c.passphrase).isNull());
    }
}

// A key encrypted with more PBKDF2 iterations than the bound is refused
// before any of them is run, in either form; one at the bound loads.
TEST_F(SslCertificateUtilTest, AKeyAskingForTooMuchWorkIsRefusedUndecrypted)
{
    const QString pass = QStringLiteral("pass:") + QString::fromLatin1(kPassphrase);
    const QString dir = s_dir->path();
    // The iteration count is one above the bound named in the expected message; the PEM and DER
    // files carry the same encryption parameters.
    ASSERT_TRUE(openssl_tool::run(dir, {"pkcs8", "-topk8", "-in", "a.key", "-v2", "aes256", "-iter", "1000001",
                                        "-passout", pass, "-out", "a_slow.key"}));
    ASSERT_TRUE(openssl_tool::run(dir, {"pkcs8", "-topk8", "-in", "a.key", "-v2", "aes256", "-iter", "1000001",
                                        "-outform", "DER", "-passout", pass, "-out", "a_slow.key.der"}));
    for (const char* key : {"a_slow.key", "a_slow.key.der"}) {
        SCOPED_TRACE(key);
        QStringList errors;
        EXPECT_TRUE(SslCertificateUtil::loadCertificateAndKey(file("a.crt"), file(key), kPassphrase, &errors).isNull());
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(
            QStringLiteral("the private key is encrypted with 1000001 PBKDF2 iterations, more than 1000000")))
            << errors.join('\n').toStdString();
    }
    // Exactly at the bound the key must load, so the limit is inclusive: 1000000 passes, 1000001
    // fails.
    ASSERT_TRUE(openssl_tool::run(dir, {"pkcs8", "-topk8", "-in", "a.key", "-v2", "aes256", "-iter", "1000000",
                                        "-passout", pass, "-out", "a_bound.key"}));
    QStringList errors;
    EXPECT_FALSE(SslCertificateUtil::loadCertificateAndKey(file("a.crt"), file("a_bound.key"), kPassphrase, &errors)
                     .isNull())
        << errors.join('\n').toStdString();
}

TEST_F(SslCertificateUtilTest, MismatchNamesTheReason)
{
    QStringList errors;
    // The result is ignored; only the error text is checked for the reason.
    SslCertificateUtil::loadCertificateAndKey(file("a.crt"), file("b.key"), {}, &errors);
    EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QStringLiteral("mismatch"))) << errors.join('\n').toStdString();
}

// A default SslCertificate is null. One built from a null certificate and a null key is not null
// and is unequal to the default, so isNull depends on how the value was built, not on what it
// holds.
TEST(SslCertificateValueTest, NullAndEquality)
{
    const QSslCertificate certificate = openssl_tool::selfSignedCertificate().certificate();
    const QSslKey key = openssl_tool::selfSignedCertificate().privateKey();
    EXPECT_TRUE(SslCertificate().isNull());
    EXPECT_TRUE(SslCertificate().certificate().isNull());
    EXPECT_TRUE(SslCertificate().privateKey().isNull());
    EXPECT_EQ(SslCertificate(), SslCertificate());
    EXPECT_EQ(SslCertificate(certificate, key), SslCertificate(certificate, key));
    EXPECT_NE(SslCertificate(certificate, key), SslCertificate(certificate, QSslKey()));
    const SslCertificate holdingNulls{QSslCertificate(), QSslKey()};
    EXPECT_FALSE(holdingNulls.isNull());
    EXPECT_NE(holdingNulls, SslCertificate());
}

TEST(SslCertificateSelfSignedTest, MakesVersionOneRsaCertificate)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Pre-filled as in the load test, so success must leave the list empty.
    QStringList errors{QStringLiteral("stale entry")};
    const SslCertificate created = SslCertificateUtil::createSelfSignedCertificate(&errors);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_FALSE(created.isNull());
    EXPECT_TRUE(errors.isEmpty());

    const QSslCertificate& certificate = created.certificate();
    EXPECT_EQ(certificate.serialNumber(), QByteArray("01"));
    EXPECT_EQ(certificate.version(), QByteArray("1"));
    EXPECT_TRUE(certificate.subjectInfoAttributes().isEmpty());
    EXPECT_TRUE(certificate.issuerInfoAttributes().isEmpty());
    const qint64 notBefore = certificate.effectiveDate().toSecsSinceEpoch();
    // One second of slack on each side allows for a clock tick between reading the time and the
    // certificate taking its start date.
    EXPECT_GE(notBefore, before - 1);
    EXPECT_LE(notBefore, after + 1);
    // 94608000 seconds is 1095 days between the effective date and the expiry date.
    EXPECT_EQ(certificate.expiryDate().toSecsSinceEpoch() - notBefore, 94608000);
    EXPECT_EQ(certificate.publicKey().algorithm(), QSsl::Rsa);
    EXPECT_EQ(certificate.publicKey().length(), 4096);
    EXPECT_EQ(created.privateKey().algorithm(), QSsl::Rsa);
    EXPECT_EQ(created.privateKey().length(), 4096);

    // The signature is SHA-384 with RSA and verifies with the certificate's own key.
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past the parsed bytes, so a separate pointer is
    // passed rather than der's own data.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(X509_get_signature_nid(x509), NID_sha384WithRSAEncryption);
    // X509_verify returns 1 only when the signature checks against the given key;
    // X509_get0_pubkey's key belongs to x509, so only x509 is freed.
    EXPECT_EQ(X509_verify(x509, X509_get0_pubkey(x509)), 1);
    X509_free(x509);

    // What the certificate manager stores (PEM texts, no passphrase) loads back.
    const SslCertificate reloaded =
        SslCertificateUtil::loadCertificateAndKey(certificate.toPem(), created.privateKey().toPem(), {});
    EXPECT_EQ(reloaded, created);
    // Every call makes a new key.
    EXPECT_NE(created.privateKey(), openssl_tool::selfSignedCertificate().privateKey());
}

} // namespace
