/*
 * Builds the process-wide list of root certificates. loadExtraCaCertificates takes Qt's current
 * default configuration and appends what is parsed from the compiled-in bundle and from the extra
 * bundle files. It then drops duplicates, keeping the first of each, and stores the list back as
 * the new default. Each bundle's bytes are parsed as PEM and as DER, and the two results are
 * joined.
 */
#include "ca_certificates/CaCertificateLoader.h"

#include "ca_certificates/OpenSslDefaultProvider.h"
#include "ca_certificates/Resources.h"
#include "misc/FileUtil.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

namespace {

// Bundle files merged after the compiled-in one; none in this system.
const QStringList& extraBundleFiles()
{
    // The list is empty and static, so the loop in createCaCertificatesFromExtraBundleFiles runs
    // zero times.
    static const QStringList files;
    return files;
}

} // namespace

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromApplicationBundle()
{
    // The first call to Resources::instance reads the bundle from the Qt resource. An empty bundle
    // yields an empty list and the critical record below.
    const QList<QSslCertificate> list =
        createCaCertificatesFromBundleData(qtaux_network_impl::Resources::instance().caCertificatesBundle());
    if (!list.isEmpty())
        qDebug() << list.size() << "created from bundle in app resources.";
    else
        qCritical() << "No ca-certificates created from bundle in app resources. SSL connections may not work properly.";
    return list;
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromBundleFile(const QString& filePath)
{
    QByteArray data;
    // A file that cannot be read returns an empty list without any parse attempt.
    if (!FileUtil::readAll(filePath, &data)) {
        qWarning() << "Cannot read file:" << filePath;
        return {};
    }
    const QList<QSslCertificate> list = createCaCertificatesFromBundleData(data);
    if (!list.isEmpty())
        qDebug() << list.size() << "ca-certificates created from bundle bundle file:" << filePath;
    else
        qCritical() << "No ca-certificates created from bundle file:" << filePath;
    return list;
}

void CaCertificateLoader::loadExtraCaCertificates()
{
    loadOpenSslDefaultProvider();
    // Starts from the current default, so the system certificates Qt already holds come first and
    // survive the removal of duplicates.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> list = config.caCertificates();
    list += createCaCertificatesFromApplicationBundle();
    list += createCaCertificatesFromExtraBundleFiles();

    // For example, 140 existing plus 130 from the bundle with 120 shared leaves 150, and 120 are
    // reported.
    const qsizetype before = list.size();
    removeDuplicateCertificates(list);
    const qsizetype removed = before - list.size();
    if (removed > 0)
        qDebug() << removed << "duplicated ca-certificates ignored.";

    config.setCaCertificates(list);
    // Sockets that take the default configuration after this call see the merged list.
    QSslConfiguration::setDefaultConfiguration(config);
    qDebug() << QSslConfiguration::defaultConfiguration().caCertificates().size()
             << "ca-certificates are currently in the default SSL configuration.";
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromBundleData(const QByteArray& data)
{
    // Both parsers run on the same bytes. This function removes no duplicates; only
    // loadExtraCaCertificates does.
    return QSslCertificate::fromData(data, QSsl::Pem) + QSslCertificate::fromData(data, QSsl::Der);
}

QList<QSslCertificate> CaCertificateLoader::createCaCertificatesFromExtraBundleFiles()
{
    QList<QSslCertificate> list;
    for (const QString& path : extraBundleFiles()) {
        // A path that does not exist is skipped silently. Only an existing file that cannot be
        // read logs a warning.
        if (QFile::exists(path))
            list += createCaCertificatesFromBundleFile(path);
    }
    return list;
}

void CaCertificateLoader::removeDuplicateCertificates(QList<QSslCertificate>& certificates)
{
    QList<QSslCertificate> unique;
    unique.reserve(certificates.size());
    QSet<QSslCertificate> seen;
    // std::as_const keeps the range loop from detaching the shared list. The QSet finds repeats
    // through the hash of each certificate.
    for (const QSslCertificate& certificate : std::as_const(certificates)) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            unique.append(certificate);
        }
    }
    certificates = unique;
}
