#include "OpenSslTool.h"

#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace openssl_tool {

bool run(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(QLatin1Char(' ')).toStdString() << " failed: "
                      << process.readAll().toStdString();
        return false;
    }
    return true;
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
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const SslCertificate& selfSignedCertificate()
{
    static const SslCertificate certificate = SslCertificateUtil::createSelfSignedCertificate();
    return certificate;
}

} // namespace openssl_tool
