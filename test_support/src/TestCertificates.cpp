/*
 * Makes PEM keys and certificates for tests by running the openssl command in a given folder, and
 * fails the running gtest test through ADD_FAILURE when a step fails. makeTestCertificates writes
 * an extension file, makes a self-signed CA, makes a server key with a signing request, then signs
 * that request with the CA, in that order. The other two makers each produce one self-signed
 * certificate, with either a P-256 key or an RSA or DSA key chosen by kind. Every certificate made
 * here is valid for two days.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace test_support {

// Waits up to 60 seconds; a timeout, a crash and a nonzero exit code all count as failure. Output
// channels are merged, so the failure message carries both openssl's normal and error output.
bool runOpenSsl(const QString& dir, const QStringList& args)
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

namespace {

// A new P-256 (prime256v1) key, written unencrypted (-nodes) so tests can load it without a
// passphrase.
QStringList newEcKeyArgs()
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

bool makeTestCertificates(const QString& dir, TestCertificates* certificates)
{
    const QDir folder(dir);
    const QString extensions = folder.filePath(QStringLiteral("server_ext.cnf"));
    QFile extensionsFile(extensions);
    if (!extensionsFile.open(QIODevice::WriteOnly)
        || extensionsFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n") <= 0) {
        ADD_FAILURE() << "cannot write " << extensions.toStdString();
        return false;
    }
    // Closing flushes the file to disk before the last openssl step reads it through -extfile.
    extensionsFile.close();

    // The paths are stored before openssl runs, so the struct is filled even when a later step
    // fails.
    certificates->caCertificatePath = folder.filePath(QStringLiteral("test_ca.pem"));
    certificates->caKeyPath = folder.filePath(QStringLiteral("test_ca.key"));
    certificates->serverCertificatePath = folder.filePath(QStringLiteral("test_server.pem"));
    certificates->serverKeyPath = folder.filePath(QStringLiteral("test_server.key"));
    const QString request = folder.filePath(QStringLiteral("test_server.csr"));
    // The steps are chained with &&, so each runs only after the one before succeeded and the
    // first failure ends the chain with a single reported failure. The CSR stays in the folder,
    // and -CAcreateserial leaves a serial file beside the CA.
    return runOpenSsl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newEcKeyArgs()
                               + QStringList{QStringLiteral("-keyout"), certificates->caKeyPath,
                                             QStringLiteral("-out"), certificates->caCertificatePath,
                                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                             QStringLiteral("/CN=Talmex Test CA")})
           && runOpenSsl(dir, QStringList{QStringLiteral("req")} + newEcKeyArgs()
                                  + QStringList{QStringLiteral("-keyout"), certificates->serverKeyPath,
                                                QStringLiteral("-out"), request, QStringLiteral("-subj"),
                                                QStringLiteral("/CN=127.0.0.1")})
           && runOpenSsl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                               QStringLiteral("-CA"), certificates->caCertificatePath, QStringLiteral("-CAkey"),
                               certificates->caKeyPath, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                               certificates->serverCertificatePath, QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-extfile"), extensions});
}

// Both output paths are set before openssl runs; -addext basicConstraints=CA:FALSE makes the
// certificate a leaf rather than a CA.
bool makeSelfSignedCertificate(const QString& dir, const QString& name, QString* certificatePath, QString* keyPath)
{
    const QDir folder(dir);
    *certificatePath = folder.filePath(name + QStringLiteral(".pem"));
    *keyPath = folder.filePath(name + QStringLiteral(".key"));
    return runOpenSsl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newEcKeyArgs()
                               + QStringList{QStringLiteral("-keyout"), *keyPath, QStringLiteral("-out"),
                                             *certificatePath, QStringLiteral("-days"), QStringLiteral("2"),
                                             QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=CA:FALSE")});
}

bool makeWeakSelfSignedCertificate(const QString& dir, const QString& name, const QString& kind,
                                   QString* certificatePath, QString* keyPath)
{
    const QDir folder(dir);
    *certificatePath = folder.filePath(name + QStringLiteral(".pem"));
    *keyPath = folder.filePath(name + QStringLiteral(".key"));
    // Any kind that does not start with "dsa" falls back to a 512-bit RSA key.
    QString newKey = QStringLiteral("rsa:512");
    if (kind.startsWith(QStringLiteral("dsa"))) {
        // For "dsa1024", kind.mid(3) is "1024", giving dsa_paramgen_bits:1024. The parameters are
        // written to name.dsaparam first, because -newkey dsa: takes a parameter file.
        const QString parameters = folder.filePath(name + QStringLiteral(".dsaparam"));
        if (!runOpenSsl(dir, {QStringLiteral("genpkey"), QStringLiteral("-genparam"), QStringLiteral("-algorithm"),
                              QStringLiteral("DSA"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("dsa_paramgen_bits:") + kind.mid(3),
                              QStringLiteral("-out"), parameters}))
            return false;
        newKey = QStringLiteral("dsa:") + parameters;
    }
    return runOpenSsl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), newKey,
                            QStringLiteral("-nodes"), QStringLiteral("-keyout"), *keyPath, QStringLiteral("-out"),
                            *certificatePath, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + name});
}

} // namespace test_support
