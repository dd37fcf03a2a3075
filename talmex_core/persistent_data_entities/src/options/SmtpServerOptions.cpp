/*
 * Defines the mail-server record's constructor, its shared default and the byte and text
 * conversions, each handed to OptionRecordCodec with the record's own type.
 */
#include "options/SmtpServerOptions.h"

#include "options/OptionRecordCodec.h"

// Stores every argument as given, with no check on host, port or addresses, and marks the record
// non-null.
SmtpServerOptions::SmtpServerOptions(const QString& smtpServerHost, quint16 smtpServerPort, const QString& userName,
                                     const QString& password, const QString& senderEmail,
                                     const QString& senderDisplayName, bool useSmtpsProtocol,
                                     bool isUnencryptedSmtpConnectionAllowed)
    : m_isNull(false),
      m_smtpServerHost(smtpServerHost),
      m_smtpServerPort(smtpServerPort),
      m_userName(userName),
      m_password(password),
      m_senderEmail(senderEmail),
      m_senderDisplayName(senderDisplayName),
      m_useSmtpsProtocol(useSmtpsProtocol),
      m_isUnencryptedSmtpConnectionAllowed(isUnencryptedSmtpConnectionAllowed)
{
}

const SmtpServerOptions& SmtpServerOptions::defaultOptions()
{
    // Port 587, all strings empty, SMTPS off and unencrypted connections not allowed; built once
    // on the first call and shared by reference.
    static const SmtpServerOptions options(QString(), 587, QString(), QString(), QString(), QString(), false, false);
    return options;
}

SmtpServerOptions SmtpServerOptions::fromByteArray(const QByteArray& bytes)
{
    return OptionRecordCodec::fromByteArray<SmtpServerOptions>(bytes);
}

QByteArray SmtpServerOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString SmtpServerOptions::toString() const
{
    return OptionRecordCodec::toString(*this, "SmtpServerOptions::toString");
}
