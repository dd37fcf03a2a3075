#include "tls_socket/TlsServerContext.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Elliptic curves only: a finite-field group (ffdhe2048 to ffdhe8192) costs
// the server up to thirty times the work of X25519 for a hello that costs
// its sender nothing.
constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384";

// TLS 1.2: forward secret ECDHE key exchange with AEAD ciphers only, in the
// server's order of preference (TLS 1.3 keeps OpenSSL's own suites).
constexpr const char* kTls12CipherSuites = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

QByteArray takeOpenSslErrors()
{
    QByteArray text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += "; ";
        text += buffer;
    }
    return text;
}

} // namespace

TlsServerContext::~TlsServerContext()
{
    SSL_CTX_free(m_context);
}

std::shared_ptr<const TlsServerContext> TlsServerContext::create(const QSslCertificate& certificate,
                                                                  const QSslKey& privateKey, QString* errorText)
{
    ERR_clear_error();
    const QByteArray der = certificate.toDer();
    const auto* derData = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &derData, long(der.size()));
    const QByteArray pem = privateKey.toPem();
    BIO* keyBio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = keyBio != nullptr ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyBio);

    SSL_CTX* context = x509 != nullptr && key != nullptr ? SSL_CTX_new(TLS_server_method()) : nullptr;
    const bool ready = context != nullptr && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1
        && SSL_CTX_set1_groups_list(context, kKeyExchangeGroups) == 1
        && SSL_CTX_set_cipher_list(context, kTls12CipherSuites) == 1
        && SSL_CTX_use_certificate(context, x509) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1
        && SSL_CTX_check_private_key(context) == 1;
    X509_free(x509);
    EVP_PKEY_free(key);
    if (!ready) {
        const QString reason = QString::fromUtf8(takeOpenSslErrors());
        if (errorText)
            *errorText = reason;
        else
            qCritical().noquote() << "Cannot set up TLS with the certificate and key:" << reason;
        SSL_CTX_free(context);
        return nullptr;
    }
    // A peer that goes without a close_notify has closed the connection (the
    // protocols on top frame their own messages).
    // The server's order of suites wins over the client's.
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF
                                     | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // An idle connection keeps no record buffers; a partial record write is
    // retried from wherever the pending bytes have moved.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE
                                  | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Returning clients resume with the stateless tickets of this context;
    // nothing is kept per session on the server.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return std::shared_ptr<const TlsServerContext>(new TlsServerContext(context));
}
