/*
 * Helpers for the network tests: runs openssl through test_support, reads and writes whole files,
 * and hands out one self-signed certificate.
 */
#include "OpenSslTool.h"

#include "TestCertificates.h"

#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace openssl_tool {

bool run(const QString& dir, const QStringList& args)
{
    return test_support::runOpenSsl(dir, args);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const SslCertificate& selfSignedCertificate()
{
    // Made on the first call and then kept for the process.
    static const SslCertificate certificate = SslCertificateUtil::createSelfSignedCertificate();
    return certificate;
}

} // namespace openssl_tool
