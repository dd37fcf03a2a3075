#pragma once

#include <QByteArray>

#include <QtContainerFwd>
class SslCertificate;

// Turns PEM (or DER) texts of a certificate and its private key into Qt
// objects, and makes new self-signed certificates. A loaded pair is taken
// only when the TLS context of the listener can be built with it: OpenSSL's
// security level refuses keys a client would refuse too. On failure the
// result is null and *errors (when given) holds OpenSSL's error lines;
// *errors is always cleared first.
class SslCertificateUtil {
public:
    static SslCertificate loadCertificateAndKey(const QByteArray& certificate, const QByteArray& privateKey,
                                                const QByteArray& passphrase, QStringList* errors = nullptr);
    // New RSA 4096-bit key and a self-signed X.509 v1 certificate for it.
    static SslCertificate createSelfSignedCertificate(QStringList* errors = nullptr);
};
