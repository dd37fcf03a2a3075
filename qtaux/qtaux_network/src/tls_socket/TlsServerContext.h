#pragma once

#include <memory>

class QSslCertificate;
class QSslKey;
typedef struct ssl_ctx_st SSL_CTX;

// The server side TLS settings of one certificate and its key, built once
// and shared by every socket accepted with them: TLS 1.2 and 1.3, no client
// certificate asked for (so no CA store is loaded), renegotiation refused,
// idle record buffers released, session tickets for returning clients. Key
// exchange over X25519, P-256 or P-384 only; TLS 1.2 takes ECDHE suites with
// AEAD ciphers only, in the server's order.
class TlsServerContext {
public:
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // Null when the pair cannot be loaded, the key does not match the
    // certificate, or OpenSSL's security level refuses it (an RSA key of 512
    // bits: "ee key too small"). The reason goes to *errorText when given,
    // to the log otherwise.
    static std::shared_ptr<const TlsServerContext> create(const QSslCertificate& certificate,
                                                          const QSslKey& privateKey, QString* errorText = nullptr);

    SSL_CTX* handle() const { return m_context; }

private:
    explicit TlsServerContext(SSL_CTX* context) : m_context(context) {}

    SSL_CTX* m_context;
};
