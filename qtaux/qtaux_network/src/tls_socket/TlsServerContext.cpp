#include "tls_socket/TlsServerContext.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <utility>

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

// Runs a handshake in memory between a server on the context and a client
// of OpenSSL's defaults: a context can be built with a pair no client can
// agree on (a DSA key has no signature scheme in TLS 1.3 and no suite in
// kTls12CipherSuites), which would fail every handshake. The reason goes
// to *errorText when it fails.
bool isHandshakeAgreed(SSL_CTX* serverContext, QString* errorText)
{
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL* client = clientContext != nullptr ? SSL_new(clientContext) : nullptr;
    SSL* server = SSL_new(serverContext);
    BIO* clientBio = nullptr;
    BIO* serverBio = nullptr;
    bool isDone = false;
    if (client != nullptr && server != nullptr && BIO_new_bio_pair(&clientBio, 0, &serverBio, 0) == 1) {
        SSL_set_bio(client, clientBio, clientBio);
        SSL_set_bio(server, serverBio, serverBio);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        bool isClientDone = false;
        bool isServerDone = false;
        // Each round moves the handshake on by at least one flight; a few
        // suffice, the bound only ends a handshake that would stall.
        for (int round = 0; round < 16 && !(isClientDone && isServerDone); ++round) {
            for (auto [ssl, done] : {std::pair{client, &isClientDone}, std::pair{server, &isServerDone}}) {
                if (*done)
                    continue;
                const int result = SSL_do_handshake(ssl);
                if (result == 1) {
                    *done = true;
                    continue;
                }
                const int error = SSL_get_error(ssl, result);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    round = 16;
                    break;
                }
            }
        }
        isDone = isClientDone && isServerDone;
    }
    if (!isDone && errorText) {
        const QByteArray reason = takeOpenSslErrors();
        *errorText = QStringLiteral("no TLS handshake can be agreed with it")
            + (reason.isEmpty() ? QString() : QStringLiteral(" (") + QString::fromUtf8(reason) + QLatin1Char(')'));
    }
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientContext);
    ERR_clear_error();
    return isDone;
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
    QString handshakeError;
    if (!isHandshakeAgreed(context, &handshakeError)) {
        if (errorText)
            *errorText = handshakeError;
        else
            qCritical().noquote() << "Cannot set up TLS with the certificate and key:" << handshakeError;
        SSL_CTX_free(context);
        return nullptr;
    }
    return std::shared_ptr<const TlsServerContext>(new TlsServerContext(context));
}
