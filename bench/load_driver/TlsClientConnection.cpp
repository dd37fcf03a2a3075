/*
 * Runs a TLS client on top of a QTcpSocket by passing the raw bytes through a pair of OpenSSL
 * memory buffers. onTcpReadyRead writes the received ciphertext into the read buffer.
 * continueHandshake or readRecords then let OpenSSL consume it, and flushOutgoing moves whatever
 * OpenSSL put into the write buffer onto the socket. connectToHost must run first, because it
 * creates the SSL object that every later step uses. write does nothing until continueHandshake
 * has set m_isEncrypted. Decrypted bytes collect in m_plain until readAll takes them, and any
 * OpenSSL error goes through fail, which aborts the socket and reports the queued error text.
 */
#include "TlsClientConnection.h"

#include <QTcpSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <utility>

TlsClientContext::TlsClientContext()
    : m_context(SSL_CTX_new(TLS_client_method()))
{
    if (!m_context)
        return;
    // TLS 1.2 is the lowest version accepted; no upper bound is set, so TLS 1.3 can be negotiated.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // The driver pins the server's certificate after the handshake itself.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    // With no session cache, no session is kept for resumption, so each connection pays for a full
    // handshake.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    // Frees the idle read and write buffers of each SSL object, which keeps memory down when many
    // connections are open.
    SSL_CTX_set_mode(m_context, SSL_MODE_RELEASE_BUFFERS);
}

TlsClientContext::~TlsClientContext()
{
    SSL_CTX_free(m_context);
}

TlsClientConnection::TlsClientConnection(const TlsClientContext* context, Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_callbacks(std::move(callbacks))
    , m_tcp(new QTcpSocket(this))
{
    connect(m_tcp, &QTcpSocket::connected, this, &TlsClientConnection::onConnected);
    connect(m_tcp, &QTcpSocket::readyRead, this, &TlsClientConnection::onTcpReadyRead);
    connect(m_tcp, &QTcpSocket::disconnected, this, [this] { m_callbacks.disconnected(); });
}

TlsClientConnection::~TlsClientConnection()
{
    SSL_free(m_ssl);
}

void TlsClientConnection::connectToHost(const QString& host, quint16 port)
{
    // A second connectToHost drops the previous SSL object and any plaintext not yet read, so
    // every connection starts from fresh state.
    SSL_free(m_ssl);
    m_isEncrypted = false;
    m_plain.clear();
    m_ssl = SSL_new(m_context->handle());
    // SSL_set_bio hands both memory buffers to the SSL object.
    SSL_set_bio(m_ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    // Client role: the first SSL_do_handshake, called from onConnected, produces the first
    // handshake message.
    SSL_set_connect_state(m_ssl);
    m_tcp->connectToHost(host, port);
}

void TlsClientConnection::write(const QByteArray& data)
{
    if (!m_isEncrypted || data.isEmpty())
        return;
    // A memory buffer takes every byte, so the write is whole or an error.
    if (SSL_write(m_ssl, data.constData(), int(data.size())) <= 0) {
        // SSL_write returned a value of zero or less, so -1 stands for that result when
        // SSL_get_error classifies it.
        fail(QStringLiteral("TLS write failed"), SSL_get_error(m_ssl, -1));
        return;
    }
    // The record is in the memory buffer only until this moves it onto the socket.
    flushOutgoing();
}

QByteArray TlsClientConnection::readAll()
{
    // Hands over all decrypted bytes and leaves m_plain empty, so a byte is returned once only.
    return std::exchange(m_plain, QByteArray());
}

QByteArray TlsClientConnection::peerCertificateDer() const
{
    if (!m_ssl)
        return QByteArray();
    // The get0 call borrows the certificate; it is not freed here.
    X509* certificate = SSL_get0_peer_certificate(m_ssl);
    // The first i2d_X509 call with a null buffer only measures the DER length; the second writes
    // into the allocated array and advances out.
    const int length = certificate ? i2d_X509(certificate, nullptr) : 0;
    if (length <= 0)
        return QByteArray();
    QByteArray der(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificate, &out);
    return der;
}

void TlsClientConnection::abort()
{
    m_tcp->abort();
}

void TlsClientConnection::onConnected()
{
    continueHandshake();
}

void TlsClientConnection::onTcpReadyRead()
{
    const QByteArray cipherText = m_tcp->readAll();
    if (!m_ssl || cipherText.isEmpty())
        return;
    BIO_write(SSL_get_rbio(m_ssl), cipherText.constData(), int(cipherText.size()));
    // During the handshake, new bytes go to continueHandshake first. If that call completes the
    // handshake, the same bytes may already hold application records, so readRecords runs in the
    // same call.
    if (!m_isEncrypted) {
        continueHandshake();
        if (!m_isEncrypted)
            return;
    }
    readRecords();
}

void TlsClientConnection::continueHandshake()
{
    const int result = SSL_do_handshake(m_ssl);
    // Flushes before the result is examined, so whatever the handshake step produced is sent even
    // when it must wait for more server bytes.
    flushOutgoing();
    if (result == 1) {
        m_isEncrypted = true;
        m_callbacks.encrypted();
        return;
    }
    const int error = SSL_get_error(m_ssl, result);
    // WANT_READ and WANT_WRITE only mean the handshake needs more bytes from the server; any other
    // error ends the connection.
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        fail(QStringLiteral("TLS handshake failed"), error);
}

void TlsClientConnection::readRecords()
{
    // 16384 bytes is the largest plaintext a single TLS record can carry.
    char buffer[16384];
    int error = SSL_ERROR_NONE;
    // Drains every complete record now in the read buffer; the loop stops at the first return of
    // zero or less.
    for (;;) {
        const int read = SSL_read(m_ssl, buffer, int(sizeof buffer));
        if (read <= 0) {
            error = SSL_get_error(m_ssl, read);
            break;
        }
        m_plain.append(buffer, read);
    }
    // Reading may answer the server (a key update).
    flushOutgoing();
    // WANT_READ means only a partial record is left, and ZERO_RETURN means the server closed TLS;
    // any other error is a failure.
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN) {
        fail(QStringLiteral("TLS read failed"), error);
        return;
    }
    if (!m_plain.isEmpty())
        m_callbacks.readyRead();
}

void TlsClientConnection::flushOutgoing()
{
    BIO* out = SSL_get_wbio(m_ssl);
    // Bytes OpenSSL has written to the outgoing memory buffer and not yet handed to the socket.
    const long pending = BIO_ctrl_pending(out);
    if (pending <= 0)
        return;
    QByteArray cipherText(qsizetype(pending), Qt::Uninitialized);
    const int read = BIO_read(out, cipherText.data(), int(pending));
    if (read > 0) {
        cipherText.truncate(read);
        m_tcp->write(cipherText);
    }
}

void TlsClientConnection::fail(const QString& what, int sslError)
{
    char reason[256] = "";
    // Keeps the text of the first queued OpenSSL error, if there is one, then empties the queue so
    // that a later failure on this thread does not report it again.
    if (const unsigned long queued = ERR_get_error())
        ERR_error_string_n(queued, reason, sizeof reason);
    ERR_clear_error();
    m_tcp->abort();
    m_callbacks.failed(QStringLiteral("%1 (%2): %3").arg(what).arg(sslError).arg(QLatin1String(reason)));
}
