/*
 * Value type for outgoing-mail settings. The constructor sets all eight settings and clears the
 * null flag, and OptionRecordCodec, a friend, walks visitMembers to move them to and from bytes
 * and text. Callers read the settings only through const getters, so changing a setting means
 * building a new record.
 */
#pragma once

#include <QByteArray>
#include <QString>

// The outgoing mail server and the sender that the server's mails carry.
class SmtpServerOptions {
public:
    static constexpr bool kIsEmptyFormNull = false;

    SmtpServerOptions() = default;
    SmtpServerOptions(const QString& smtpServerHost, quint16 smtpServerPort, const QString& userName,
                      const QString& password, const QString& senderEmail, const QString& senderDisplayName,
                      bool useSmtpsProtocol, bool isUnencryptedSmtpConnectionAllowed);

    static const SmtpServerOptions& defaultOptions();
    static SmtpServerOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    const QString& smtpServerHost() const { return m_smtpServerHost; }
    quint16 smtpServerPort() const { return m_smtpServerPort; }
    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    const QString& senderEmail() const { return m_senderEmail; }
    const QString& senderDisplayName() const { return m_senderDisplayName; }
    bool useSmtpsProtocol() const { return m_useSmtpsProtocol; }
    bool isUnencryptedSmtpConnectionAllowed() const { return m_isUnencryptedSmtpConnectionAllowed; }

private:
    friend struct OptionRecordCodec;

    // All eight settings are visited in declaration order; m_isNull is not visited.
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_smtpServerHost", self.m_smtpServerHost);
        visitor.field("m_smtpServerPort", self.m_smtpServerPort);
        visitor.field("m_userName", self.m_userName);
        // The only setting visited with sizeOnly instead of field.
        visitor.sizeOnly("m_password", self.m_password);
        visitor.field("m_senderEmail", self.m_senderEmail);
        visitor.field("m_senderDisplayName", self.m_senderDisplayName);
        visitor.field("m_useSmtpsProtocol", self.m_useSmtpsProtocol);
        visitor.field("m_isUnencryptedSmtpConnectionAllowed", self.m_isUnencryptedSmtpConnectionAllowed);
    }

    // Set by default and cleared by the constructor with arguments.
    bool m_isNull = true;
    QString m_smtpServerHost;
    // 0 in a default-constructed record, while defaultOptions carries 587.
    quint16 m_smtpServerPort = 0;
    QString m_userName;
    QString m_password;
    QString m_senderEmail;
    QString m_senderDisplayName;
    bool m_useSmtpsProtocol = false;
    bool m_isUnencryptedSmtpConnectionAllowed = false;
};
