/*
 * Describes a session as others may see it. It holds the id hash, the creation time, the client
 * address and the client type, and it is null until built through the full constructor. It has no
 * equality operator.
 */
#pragma once

#include "session/ClientType.h"

#include <QByteArray>
#include <QString>

// What other clients may learn about a session.
class UserSessionInfo {
public:
    // Stays null, with zero time and address and an Unknown client type.
    UserSessionInfo() = default;
    UserSessionInfo(const QByteArray& userSessionIdHash, qint64 userSessionCreatedUtcInMillis,
                    quint32 clientIpV4Address, ClientType clientType);

    bool isNull() const { return m_isNull; }
    const QByteArray& userSessionIdHash() const { return m_userSessionIdHash; }
    qint64 userSessionCreatedUtcInMillis() const { return m_userSessionCreatedUtcInMillis; }
    // Most significant byte first, as in the dotted form.
    quint32 clientIpV4Address() const { return m_clientIpV4Address; }
    ClientType clientType() const { return m_clientType; }

    QString toString() const;

private:
    // Cleared only by the full constructor.
    bool m_isNull = true;
    QByteArray m_userSessionIdHash;
    qint64 m_userSessionCreatedUtcInMillis = 0;
    quint32 m_clientIpV4Address = 0;
    ClientType m_clientType;
};
