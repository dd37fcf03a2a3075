/*
 * Builds the mail server settings and prints them for logs. The short constructor delegates to the
 * full one with Smtp and unencrypted connections refused.
 */
#include "email_kit/SmtpClientConfig.h"

#include "prime/ToStringBuilder.h"

SmtpClientConfig::SmtpClientConfig(SmtpProtocol protocol, const QString& host, quint16 port, const QString& userName,
                                   const QString& password, bool isUnencryptedConnectionAllowed)
    : m_isNull(false),
      m_protocol(protocol),
      m_host(host),
      m_port(port),
      m_userName(userName),
      m_password(password),
      m_isUnencryptedConnectionAllowed(isUnencryptedConnectionAllowed)
{
}

SmtpClientConfig::SmtpClientConfig(const QString& host, quint16 port, const QString& userName, const QString& password)
    : SmtpClientConfig(Smtp, host, port, userName, password, false)
{
}

QString SmtpClientConfig::toString() const
{
    ToStringBuilder builder(QStringLiteral("SmtpClientConfig"));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    // Any value other than Smtps prints as "Smtp", including numbers outside the enumeration.
    builder.add(QStringLiteral("m_protocol"), m_protocol == Smtps ? "Smtps" : "Smtp");
    builder.add(QStringLiteral("m_host"), m_host);
    builder.add(QStringLiteral("m_port"), m_port);
    // The password is left out on purpose. Printing it would put it into the logs.
    builder.add(QStringLiteral("m_userName"), m_userName);
    builder.add(QStringLiteral("m_isUnencryptedConnectionAllowed"), m_isUnencryptedConnectionAllowed);
    return builder.toString();
}
