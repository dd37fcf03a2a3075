#pragma once

#include "prime/HostPort.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QCoreApplication;

// The parsed and checked command line. Constructing it ends the process on
// help or version output (exit code 0) and on any error (exit code 1).
class CommandLineArgs {
public:
    explicit CommandLineArgs(const QCoreApplication& app);
    // The same from an explicit argument list (the program first).
    explicit CommandLineArgs(const QStringList& arguments);

    bool isCloudMode() const { return m_isCloudMode; }
    const HostPort& listenHostPort() const { return m_listenHostPort; }
    const QString& storageDir() const { return m_storageDir; }
    bool createAdmin() const { return m_createAdmin; }
    bool changePassword() const { return m_changePassword; }
    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    const HostPort& controlServerHostPort() const { return m_controlServerHostPort; }
    qint32 idleTimeoutSec() const { return m_idleTimeoutSec; }
    qint32 webApiSessionTimeoutSec() const { return m_webApiSessionTimeoutSec; }
    qint32 mobileSessionTimeoutSec() const { return m_mobileSessionTimeoutSec; }
    const QString& testDataFillerConfigPath() const { return m_testDataFillerConfigPath; }
    const QString& webRootDir() const { return m_webRootDir; }
    const QString& logDir() const { return m_logDir; }
    // The push token service (https://HOST[:PORT]) from push-token-service,
    // else from the environment variable TALMEX_PUSH_TOKEN_SERVICE; empty
    // when neither names one (pushes to mobile clients are then off).
    const QUrl& pushTokenServiceUrl() const { return m_pushTokenServiceUrl; }
    // A binary connection that has not logged in this long is dropped; 0: never.
    qint32 loginTimeoutSec() const { return m_loginTimeoutSec; }
    // How long a binary client's frame waits for frames others have begun
    // before those are dropped; 0: for ever.
    qint32 inputWaitTimeoutSec() const { return m_inputWaitTimeoutSec; }
    // Binary connections of one peer address that have not logged in; 0: no cap.
    qint32 maxAnonymousConnectionsPerAddress() const { return m_maxAnonymousConnectionsPerAddress; }
    // How long a client's connection waits for the answers after the
    // client's close.
    qint32 peerCloseAnswerTimeoutSec() const { return m_peerCloseAnswerTimeoutSec; }
    qint32 maxSharedAttachmentsPerCall() const { return m_maxSharedAttachmentsPerCall; }
    // MiB of answers not taken by their clients that the connections of one
    // user, and of one address, may hold together; 0: no bound.
    qint32 maxUnsentOutputPerUserMiB() const { return m_maxUnsentOutputPerUserMiB; }
    qint32 maxUnsentOutputPerAddressMiB() const { return m_maxUnsentOutputPerAddressMiB; }
    // MiB of web request bodies that the connections of one user, and of
    // one address, may hold in memory together; 0: no bound.
    qint32 maxRequestBodiesPerUserMiB() const { return m_maxRequestBodiesPerUserMiB; }
    qint32 maxRequestBodiesPerAddressMiB() const { return m_maxRequestBodiesPerAddressMiB; }
    // Self-registration's code mails: how long a mailed code stays valid
    // (and an address gets no other), how long a request waits for its mail,
    // and when a mail refused for now is tried again.
    qint32 verificationCodeLifetimeSec() const { return m_verificationCodeLifetimeSec; }
    qint32 verificationMailAnswerTimeoutSec() const { return m_verificationMailAnswerTimeoutSec; }
    qint32 smtpRetryDelaySec() const { return m_smtpRetryDelaySec; }

    static constexpr const char* kPushTokenServiceVariable = "TALMEX_PUSH_TOKEN_SERVICE";

private:
    void parse(QStringList arguments);

    bool m_isCloudMode = false;
    HostPort m_listenHostPort;
    QString m_storageDir;
    bool m_createAdmin = false;
    bool m_changePassword = false;
    QString m_userName;
    QString m_password;
    HostPort m_controlServerHostPort;
    // Each whole-number option's default is given where it is parsed.
    qint32 m_idleTimeoutSec = 0;
    qint32 m_webApiSessionTimeoutSec = 0;
    qint32 m_mobileSessionTimeoutSec = 0;
    QString m_testDataFillerConfigPath;
    QString m_webRootDir;
    QString m_logDir;
    QUrl m_pushTokenServiceUrl;
    qint32 m_loginTimeoutSec = 0;
    qint32 m_inputWaitTimeoutSec = 0;
    qint32 m_maxAnonymousConnectionsPerAddress = 0;
    qint32 m_peerCloseAnswerTimeoutSec = 0;
    qint32 m_maxSharedAttachmentsPerCall = 0;
    qint32 m_maxUnsentOutputPerUserMiB = 0;
    qint32 m_maxUnsentOutputPerAddressMiB = 0;
    qint32 m_maxRequestBodiesPerUserMiB = 0;
    qint32 m_maxRequestBodiesPerAddressMiB = 0;
    qint32 m_verificationCodeLifetimeSec = 0;
    qint32 m_verificationMailAnswerTimeoutSec = 0;
    qint32 m_smtpRetryDelaySec = 0;
};
