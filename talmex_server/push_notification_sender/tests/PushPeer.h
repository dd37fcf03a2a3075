#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A test CA and a server certificate for 127.0.0.1 signed by it, made once
// per test process with the openssl command.
class PushTestCertificates {
public:
    static const PushTestCertificates& instance();

    bool isValid() const { return m_isValid; }
    QString serverCertificateFile() const { return m_dir.filePath(QStringLiteral("server.crt")); }
    QString serverKeyFile() const { return m_dir.filePath(QStringLiteral("server.key")); }
    QList<QSslCertificate> caCertificates() const { return m_caCertificates; }

private:
    PushTestCertificates();

    QTemporaryDir m_dir;
    bool m_isValid = false;
    QList<QSslCertificate> m_caCertificates;
};

// One request as the peer saw it; header names in lower case.
struct PushPeerRequest {
    QString m_method;
    QString m_path;
    QString m_httpVersion;
    QMap<QString, QString> m_headers;
    QByteArray m_body;

    QJsonObject bodyJson() const;
};

// A real HTTPS peer (tests/data/push_peer.js run by node) on a free port of
// 127.0.0.1, started by the constructor and stopped by the destructor.
class PushPeer {
public:
    enum class Mode { Apns, Fcm, TokenService };

    explicit PushPeer(Mode mode);
    ~PushPeer();
    PushPeer(const PushPeer&) = delete;
    PushPeer& operator=(const PushPeer&) = delete;

    bool isRunning() const { return m_port != 0; }
    QUrl baseUrl() const;

    // The answer to the following requests.
    void answer(int status, const QByteArray& body);
    // The following requests lose their connection before any answer.
    void dropConnections();
    // The following requests are answered 307, sent on to target.
    void redirectTo(const QUrl& target);
    // The following requests are taken and never answered.
    void hangRequests();
    // The following requests are answered 200 with a body that never ends:
    // one byte every half second.
    void dripAnswers();

    // Waits until the peer has seen count requests in all.
    bool waitForRequests(int count, int timeoutMs = 15000);
    QList<PushPeerRequest> requests() const { return m_requests; }
    PushPeerRequest lastRequest() const { return m_requests.isEmpty() ? PushPeerRequest() : m_requests.last(); }

private:
    void configure(const QJsonObject& control);
    void readEvents();

    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
    int m_configuredCount = 0;
    QList<PushPeerRequest> m_requests;
};
