#pragma once

#include <QString>
#include <QStringList>

namespace test_support {

// Certificates made with the openssl command for tests that talk TLS to a
// peer on 127.0.0.1: a test CA and a server certificate it signed for
// 127.0.0.1 and localhost, PEM files in one folder.
struct TestCertificates {
    QString caCertificatePath;
    QString caKeyPath;
    QString serverCertificatePath;
    QString serverKeyPath;
};

// Runs the openssl command in dir; true when it exits with 0, else the test
// fails with openssl's output.
bool runOpenSsl(const QString& dir, const QStringList& args);

// Fails the running test (and returns false) when openssl fails.
bool makeTestCertificates(const QString& dir, TestCertificates* certificates);

// A self-signed leaf certificate for the common name, as name.pem and name.key in dir.
bool makeSelfSignedCertificate(const QString& dir, const QString& name, QString* certificatePath, QString* keyPath);

// The same with keys no TLS connection can use, as name.pem and name.key in
// dir: "rsa512" (RSA of 512 bits) or "dsa1024", which OpenSSL's default
// security level refuses, or "dsa2048", which it takes though no TLS 1.3
// signature scheme and no ECDHE suite can sign with it.
bool makeWeakSelfSignedCertificate(const QString& dir, const QString& name, const QString& kind,
                                   QString* certificatePath, QString* keyPath);

} // namespace test_support
