#pragma once

#include <QString>

// How the SMTP client reaches and logs in to its mail server.
class SmtpClientConfig {
public:
    enum SmtpProtocol : qint32 {
        // Plain TCP start; encryption by STARTTLS.
        Smtp = 0,
        // TLS from the first byte.
        Smtps = 1,
    };

    // The null configuration.
    SmtpClientConfig() = default;
    SmtpClientConfig(SmtpProtocol protocol, const QString& host, quint16 port, const QString& userName,
                     const QString& password, bool isUnencryptedConnectionAllowed);
    // Protocol Smtp, unencrypted connection not allowed.
    SmtpClientConfig(const QString& host, quint16 port, const QString& userName, const QString& password);

    bool isNull() const { return m_isNull; }
    SmtpProtocol protocol() const { return m_protocol; }
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    // When set, authentication may run on a connection that is not encrypted
    // and STARTTLS is not used.
    bool isUnencryptedConnectionAllowed() const { return m_isUnencryptedConnectionAllowed; }

    // Never prints the password.
    QString toString() const;

private:
    bool m_isNull = true;
    SmtpProtocol m_protocol = Smtp;
    QString m_host;
    quint16 m_port = 0;
    QString m_userName;
    QString m_password;
    bool m_isUnencryptedConnectionAllowed = false;
};
