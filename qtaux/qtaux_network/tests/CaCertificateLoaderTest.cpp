/*
 * Tests CaCertificateLoader against the system CA bundle file the build names. The application
 * resource holds that bundle uncompressed, and loading it gives one certificate per PEM header.
 * Merging into Qt's default SSL configuration adds each certificate once and keeps the earlier
 * ones in front. Duplicate removal keeps first occurrences, and PEM or DER bundle files are read
 * with one log record per outcome. The helpers count the bundle by its BEGIN lines and count
 * distinct certificates through a QSet.
 */
#include "ca_certificates/CaCertificateLoader.h"
#include "ca_certificates/Resources.h"

#include "OpenSslTool.h"
#include "TestUtil.h"

#include <QResource>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray systemBundle()
{
    // readFile adds a test failure and returns an empty array when the file cannot be read, so the
    // count becomes 0 and the ASSERT_GT below stops the test.
    return openssl_tool::readFile(QStringLiteral(TALMEX_CA_BUNDLE_FILE));
}

qsizetype certificatesInSystemBundle()
{
    // Counts PEM headers: a bundle with three BEGIN lines counts 3.
    return systemBundle().count("-----BEGIN CERTIFICATE-----");
}

qsizetype uniqueCount(const QList<QSslCertificate>& list)
{
    // Equal certificates fall together in the set: {a, b, a} counts 2.
    return QSet<QSslCertificate>(list.begin(), list.end()).size();
}

TEST(CaCertificateLoaderTest, ApplicationBundleHoldsTheSystemBundle)
{
    EXPECT_EQ(qtaux_network_impl::Resources::instance().caCertificatesBundle(), systemBundle());
    // The resource must be stored uncompressed.
    EXPECT_EQ(QResource(qtaux_network_impl::Resources::caCertificatesBundlePath()).compressionAlgorithm(),
              QResource::NoCompression);
    test_support::LogCapture log;
    const QList<QSslCertificate> list = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    ASSERT_GT(certificatesInSystemBundle(), 0);
    EXPECT_EQ(list.size(), certificatesInSystemBundle());
    // The log must hold exactly this one record, carrying the number of certificates made.
    EXPECT_EQ(log.messages(), QStringList{QString::number(list.size()) + " created from bundle in app resources."});
}

TEST(CaCertificateLoaderTest, MergesBundleIntoDefaultConfigurationOnce)
{
    const QList<QSslCertificate> initial = QSslConfiguration::defaultConfiguration().caCertificates();
    const QList<QSslCertificate> bundle = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    // The merged size is the distinct count of both lists, e.g. 100 held + 140 in the bundle with
    // 90 shared gives 150.
    const qsizetype expected = uniqueCount(initial + bundle);

    {
        test_support::LogCapture log;
        CaCertificateLoader::loadExtraCaCertificates();
        EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), expected);
        EXPECT_EQ(log.messages().last(),
                  QString::number(expected) + " ca-certificates are currently in the default SSL configuration.");
        // With those numbers, 100 + 140 - 150 = 90 duplicates; the record must appear only when
        // there are any.
        const qsizetype duplicates = initial.size() + bundle.size() - expected;
        const QString duplicateRecord = QString::number(duplicates) + " duplicated ca-certificates ignored.";
        EXPECT_EQ(log.messages().contains(duplicateRecord), duplicates > 0) << log.messages().join('\n').toStdString();
    }
    {
        // A second call finds every bundle certificate installed already.
        test_support::LogCapture log;
        CaCertificateLoader::loadExtraCaCertificates();
        EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), expected);
        // The second call counts every bundle certificate as a duplicate, since all were merged by
        // the first.
        EXPECT_TRUE(log.messages().contains(QString::number(bundle.size()) + " duplicated ca-certificates ignored."))
            << log.messages().join('\n').toStdString();
    }
    // Certificates held before keep their place in front.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().mid(0, initial.size()), initial);
}

TEST(CaCertificateLoaderTest, RemovesDuplicatesKeepingFirstOccurrences)
{
    const QList<QSslCertificate> bundle = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    ASSERT_GE(bundle.size(), 3);
    const QSslCertificate& a = bundle[0];
    const QSslCertificate& b = bundle[1];
    const QSslCertificate& c = bundle[2];
    // a, b, a, c, b loses the later a and b and becomes a, b, c in first-seen order.
    QList<QSslCertificate> list{a, b, a, c, b};
    CaCertificateLoader::removeDuplicateCertificates(list);
    EXPECT_EQ(list, (QList<QSslCertificate>{a, b, c}));
}

TEST(CaCertificateLoaderTest, ReadsBundleFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QSslCertificate> bundle = CaCertificateLoader::createCaCertificatesFromApplicationBundle();
    ASSERT_GE(bundle.size(), 2);
    const QString pem = dir.filePath("twice.pem");
    const QString der = dir.filePath("one.der");
    const QString garbage = dir.filePath("garbage.crt");
    // The PEM file holds the first certificate twice; the file reader keeps all three and does not
    // remove duplicates.
    ASSERT_TRUE(openssl_tool::writeFile(pem, bundle[0].toPem() + bundle[1].toPem() + bundle[0].toPem()));
    ASSERT_TRUE(openssl_tool::writeFile(der, bundle[1].toDer()));
    // A file with no certificate in it must give an empty list and its own record, as must a path
    // that does not exist.
    ASSERT_TRUE(openssl_tool::writeFile(garbage, "no certificates here"));
    const QString missing = dir.filePath("missing.crt");

    struct Case {
        QString path;
        QList<QSslCertificate> certificates;
        QString record;
    };
    const Case cases[] = {
        {pem, {bundle[0], bundle[1], bundle[0]},
         "3 ca-certificates created from bundle bundle file: \"" + pem + "\""},
        {der, {bundle[1]}, "1 ca-certificates created from bundle bundle file: \"" + der + "\""},
        {garbage, {}, "No ca-certificates created from bundle file: \"" + garbage + "\""},
        {missing, {}, "Cannot read file: \"" + missing + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        test_support::LogCapture log;
        EXPECT_EQ(CaCertificateLoader::createCaCertificatesFromBundleFile(c.path), c.certificates);
        EXPECT_TRUE(log.messages().contains(c.record)) << log.messages().join('\n').toStdString();
    }
    // The extra bundle files give no certificates in this test run.
    EXPECT_TRUE(CaCertificateLoader::createCaCertificatesFromExtraBundleFiles().isEmpty());
}

} // namespace
