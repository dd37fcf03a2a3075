#include "ssl_certificate/SslCertificateUtil.h"

#include "ssl_certificate/OpenSslCertificateAndKey.h"
#include "ssl_certificate/SslCertificate.h"
#include "tls_socket/TlsServerContext.h"

#include <QStringList>

#include <openssl/err.h>

namespace {

// Runs one fill operation on a fresh pair and converts the result for Qt.
template<typename Fill>
SslCertificate makeSslCertificate(QStringList* errors, Fill fill)
{
    if (errors)
        errors->clear();
    // Only this operation's errors are reported, and none is left behind.
    ERR_clear_error();
    OpenSslCertificateAndKey pair;
    QSslCertificate certificate;
    QSslKey privateKey;
    if (fill(pair) && pair.toSslCertificate(&certificate, &privateKey)) {
        ERR_clear_error();
        return SslCertificate(certificate, privateKey);
    }
    QStringList lines = OpenSslCertificateAndKey::errorLines();
    if (lines.isEmpty())
        lines.append(QStringLiteral("The certificate or its private key cannot be used."));
    if (errors)
        *errors = lines;
    return SslCertificate();
}

} // namespace

SslCertificate SslCertificateUtil::loadCertificateAndKey(const QByteArray& certificate, const QByteArray& privateKey,
                                                         const QByteArray& passphrase, QStringList* errors)
{
    const SslCertificate loaded = makeSslCertificate(errors, [&](OpenSslCertificateAndKey& pair) {
        return pair.readFromPem(certificate, privateKey, passphrase);
    });
    if (loaded.isNull())
        return loaded;
    // The listener's own context, built as it will be: a pair that loads
    // but that it refuses would fail every handshake.
    QString contextError;
    if (TlsServerContext::create(loaded.certificate(), loaded.privateKey(), &contextError))
        return loaded;
    if (errors) {
        *errors = QStringList{QStringLiteral("The certificate and key cannot serve TLS connections: ")
                              + (contextError.isEmpty() ? QStringLiteral("refused by OpenSSL") : contextError)};
    }
    return SslCertificate();
}

SslCertificate SslCertificateUtil::createSelfSignedCertificate(QStringList* errors)
{
    return makeSslCertificate(errors, [](OpenSslCertificateAndKey& pair) { return pair.generate(); });
}
