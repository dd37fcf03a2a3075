#pragma once

#include <QList>

class QByteArray;
class QSslCertificate;
class QString;

// Root CA certificates: the compiled-in bundle, bundle files on disk, and
// their merge into Qt's process-wide default TLS configuration.
class CaCertificateLoader {
public:
    static QList<QSslCertificate> createCaCertificatesFromApplicationBundle();
    static QList<QSslCertificate> createCaCertificatesFromBundleFile(const QString& filePath);
    // Merges the compiled-in bundle (and any extra bundle files) into the
    // default TLS configuration; call once at start-up.
    static void loadExtraCaCertificates();
    // A PEM text of any number of certificates, or one DER certificate.
    static QList<QSslCertificate> createCaCertificatesFromBundleData(const QByteArray& data);
    static QList<QSslCertificate> createCaCertificatesFromExtraBundleFiles();
    // Keeps the first occurrence of every certificate, in order.
    static void removeDuplicateCertificates(QList<QSslCertificate>& certificates);
};
