#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QTcpSocket;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// The client side TLS settings shared by every connection of the driver: one
// OpenSSL context (TLS 1.2 and 1.3, no CA store, no session kept for reuse, so
// every connection makes a full handshake), as a desktop client makes once.
class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    bool isNull() const { return m_context == nullptr; }
    SSL_CTX* handle() const { return m_context; }

private:
    SSL_CTX* m_context;
};

// One TLS client connection: a QTcpSocket carries the bytes, OpenSSL works on
// them through memory buffers. Lives on the thread of its parent and reports
// through the callbacks, from its socket's events only.
class TlsClientConnection : public QObject {
public:
    struct Callbacks {
        std::function<void()> encrypted;         // the handshake is done
        std::function<void()> readyRead;         // decrypted bytes are waiting
        std::function<void()> disconnected;      // the TCP connection is gone
        std::function<void(const QString&)> failed; // the TLS layer gave up; the connection is aborted
    };

    TlsClientConnection(const TlsClientContext* context, Callbacks callbacks, QObject* parent);
    ~TlsClientConnection() override;

    void connectToHost(const QString& host, quint16 port);
    // Encrypts and sends; dropped unless the handshake is done.
    void write(const QByteArray& data);
    QByteArray readAll();
    // The server's certificate in DER, empty before the handshake.
    QByteArray peerCertificateDer() const;
    void abort();

private:
    void onConnected();
    void onTcpReadyRead();
    void continueHandshake();
    void readRecords();
    void flushOutgoing();
    void fail(const QString& what, int sslError);

    const TlsClientContext* const m_context;
    const Callbacks m_callbacks;
    QTcpSocket* const m_tcp;
    SSL* m_ssl = nullptr;
    bool m_isEncrypted = false;
    QByteArray m_plain;
};
