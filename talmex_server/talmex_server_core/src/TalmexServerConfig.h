#pragma once

#include "prime/HostPort.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QString>
#include <QUrl>

// The server's start-up settings, built by the application from its command
// line.
class TalmexServerConfig {
public:
    TalmexServerConfig() = default;
    TalmexServerConfig(const HostPort& listenHostPort, bool isCloud, const QString& attachmentsDir,
                       int webApiSessionTimeoutInSec, int mobileSessionTimeoutInSec)
        : m_listenHostPort(listenHostPort)
        , m_isCloud(isCloud)
        , m_attachmentsDir(attachmentsDir)
        , m_webApiSessionTimeoutInSec(webApiSessionTimeoutInSec)
        , m_mobileSessionTimeoutInSec(mobileSessionTimeoutInSec)
    {
    }

    const HostPort& listenHostPort() const { return m_listenHostPort; }
    bool isCloud() const { return m_isCloud; }
    const QString& attachmentsDir() const { return m_attachmentsDir; }
    int webApiSessionTimeoutInSec() const { return m_webApiSessionTimeoutInSec; }
    int mobileSessionTimeoutInSec() const { return m_mobileSessionTimeoutInSec; }
    // The push token service; empty: none, pushes to mobile clients are off.
    const QUrl& pushTokenServiceUrl() const { return m_pushTokenServiceUrl; }
    void setPushTokenServiceUrl(const QUrl& url) { m_pushTokenServiceUrl = url; }
    // A binary connection that has not logged in this long after it started
    // is dropped; 0: never.
    qint64 logInDeadlineMillis() const { return m_logInDeadlineMillis; }
    void setLogInDeadlineMillis(qint64 millis) { m_logInDeadlineMillis = millis; }
    // How long a binary client's frame waits for room while input under way
    // (frames other connections have begun) holds it; a longer wait drops
    // that input. 0: no limit.
    qint64 inputWaitMillis() const { return m_inputWaitMillis; }
    void setInputWaitMillis(qint64 millis) { m_inputWaitMillis = millis; }
    // Binary connections of one peer address that have not logged in; 0: no cap.
    int maxAnonymousConnectionsPerAddress() const { return m_maxAnonymousConnectionsPerAddress; }
    void setMaxAnonymousConnectionsPerAddress(int count) { m_maxAnonymousConnectionsPerAddress = count; }
    // How long a client's connection waits for the answers to what the
    // client sent before its close; 0: the socket's default (30 s).
    int peerCloseAnswerTimeoutMillis() const { return m_peerCloseAnswerTimeoutMillis; }
    void setPeerCloseAnswerTimeoutMillis(int millis) { m_peerCloseAnswerTimeoutMillis = millis; }
    // The attachments one share-files call may make (its rooms times its
    // files): all of them are posted in one pass of the main thread.
    static constexpr int kDefaultMaxSharedAttachmentsPerCall = 1000;
    int maxSharedAttachmentsPerCall() const { return m_maxSharedAttachmentsPerCall; }
    void setMaxSharedAttachmentsPerCall(int count) { m_maxSharedAttachmentsPerCall = count; }
    // Answers not yet taken by their clients that the connections of one
    // user, and of one peer address, may hold together (binary and web
    // alike); beyond it the connection holding the most is reset. 0: no bound.
    qint64 maxUnsentOutputPerUser() const { return m_maxUnsentOutputPerUser; }
    void setMaxUnsentOutputPerUser(qint64 bytes) { m_maxUnsentOutputPerUser = bytes; }
    qint64 maxUnsentOutputPerAddress() const { return m_maxUnsentOutputPerAddress; }
    void setMaxUnsentOutputPerAddress(qint64 bytes) { m_maxUnsentOutputPerAddress = bytes; }

    // A mailed e-mail verification code stays valid this long after its mail
    // went out, and an address gets no other code mail meanwhile.
    static constexpr int kDefaultVerificationCodeLifetimeMillis = 5 * 60 * 1000;
    int verificationCodeLifetimeMillis() const { return m_verificationCodeLifetimeMillis; }
    void setVerificationCodeLifetimeMillis(int millis) { m_verificationCodeLifetimeMillis = millis; }
    // A request for a verification code is answered TimedOut when its mail
    // has not gone out within this time; the mail is tried on all the same.
    static constexpr int kDefaultVerificationMailAnswerTimeoutMillis = 15000;
    int verificationMailAnswerTimeoutMillis() const { return m_verificationMailAnswerTimeoutMillis; }
    void setVerificationMailAnswerTimeoutMillis(int millis) { m_verificationMailAnswerTimeoutMillis = millis; }
    // A mail the SMTP server refused for now (a 4xx reply) is tried again
    // after this time; 0: the SMTP client's default (120 s).
    int smtpRetryDelayMillis() const { return m_smtpRetryDelayMillis; }
    void setSmtpRetryDelayMillis(int millis) { m_smtpRetryDelayMillis = millis; }

    static constexpr qint64 kDefaultMaxUnsentOutputPerUser = 64 * 1024 * 1024;
    static constexpr qint64 kDefaultMaxUnsentOutputPerAddress = 128 * 1024 * 1024;
    // Web request bodies that the connections of one user, and of one peer
    // address, may hold in memory together; a further one is refused
    // unread. 0: no bound.
    qint64 maxRequestBodiesPerUser() const { return m_maxRequestBodiesPerUser; }
    void setMaxRequestBodiesPerUser(qint64 bytes) { m_maxRequestBodiesPerUser = bytes; }
    qint64 maxRequestBodiesPerAddress() const { return m_maxRequestBodiesPerAddress; }
    void setMaxRequestBodiesPerAddress(qint64 bytes) { m_maxRequestBodiesPerAddress = bytes; }

    static constexpr qint64 kDefaultMaxRequestBodiesPerUser = 16 * 1024 * 1024;
    static constexpr qint64 kDefaultMaxRequestBodiesPerAddress = 64 * 1024 * 1024;

private:
    HostPort m_listenHostPort;
    bool m_isCloud = false;
    QString m_attachmentsDir;
    int m_webApiSessionTimeoutInSec = 1800;
    int m_mobileSessionTimeoutInSec = 604800;
    QUrl m_pushTokenServiceUrl;
    qint64 m_logInDeadlineMillis = TcpConnectionPool::kDefaultLogInDeadlineMillis;
    qint64 m_inputWaitMillis = TcpConnectionPool::kDefaultInputWaitMillis;
    int m_maxAnonymousConnectionsPerAddress = TcpConnectionPool::kDefaultMaxAnonymousConnectionsPerAddress;
    int m_peerCloseAnswerTimeoutMillis = 0;
    int m_maxSharedAttachmentsPerCall = kDefaultMaxSharedAttachmentsPerCall;
    qint64 m_maxUnsentOutputPerUser = kDefaultMaxUnsentOutputPerUser;
    qint64 m_maxUnsentOutputPerAddress = kDefaultMaxUnsentOutputPerAddress;
    qint64 m_maxRequestBodiesPerUser = kDefaultMaxRequestBodiesPerUser;
    qint64 m_maxRequestBodiesPerAddress = kDefaultMaxRequestBodiesPerAddress;
    int m_verificationCodeLifetimeMillis = kDefaultVerificationCodeLifetimeMillis;
    int m_verificationMailAnswerTimeoutMillis = kDefaultVerificationMailAnswerTimeoutMillis;
    int m_smtpRetryDelayMillis = 0;
};
