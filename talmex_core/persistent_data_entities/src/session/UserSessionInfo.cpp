/*
 * Prints a UserSessionInfo, rendering the packed IPv4 address in dotted form and the session id
 * hash in hex. The constructor is the only place shown that makes the value non-null.
 */
#include "session/UserSessionInfo.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Every constructed info is non-null, even one with an empty hash or a zero address.
UserSessionInfo::UserSessionInfo(const QByteArray& userSessionIdHash, qint64 userSessionCreatedUtcInMillis,
                                 quint32 clientIpV4Address, ClientType clientType)
    : m_isNull(false),
      m_userSessionIdHash(userSessionIdHash),
      m_userSessionCreatedUtcInMillis(userSessionCreatedUtcInMillis),
      m_clientIpV4Address(clientIpV4Address),
      m_clientType(clientType)
{
}

QString UserSessionInfo::toString() const
{
    const QString address = QString::number((m_clientIpV4Address >> 24) & 0xFF) + QLatin1Char('.')
        + QString::number((m_clientIpV4Address >> 16) & 0xFF) + QLatin1Char('.')
        + QString::number((m_clientIpV4Address >> 8) & 0xFF) + QLatin1Char('.')
        + QString::number(m_clientIpV4Address & 0xFF);
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserSessionInfo::toString")));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    // The hash prints as hex, so its raw bytes stay out of the text.
    builder.add(QStringLiteral("m_userSessionIdHash"), QString::fromLatin1(m_userSessionIdHash.toHex()));
    builder.add(QStringLiteral("m_userSessionCreatedUtcInMillis"), m_userSessionCreatedUtcInMillis);
    builder.add(QStringLiteral("m_clientIpV4Address"), address);
    // The client type prints as its number, not its name.
    builder.add(QStringLiteral("m_clientType"), static_cast<int>(m_clientType.value()));
    return builder.toString();
}
