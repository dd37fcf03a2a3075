#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class SslCertificate;

namespace openssl_tool {

// Runs the openssl command in dir; true when it exits with 0. Its output goes
// to the test log on failure.
bool run(const QString& dir, const QStringList& args);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// One self-signed certificate made by SslCertificateUtil, shared by the tests
// of one process (RSA 4096 key generation is slow under sanitizers).
const SslCertificate& selfSignedCertificate();

} // namespace openssl_tool
