/*
 * Prints a UserSessionSnapshot. The session id is reduced to its size, and the nested properties
 * are printed through their own toString. The constructor is the only place shown that clears the
 * null flag.
 */
#include "session/UserSessionSnapshot.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Any constructed snapshot is non-null, whatever its id or user id.
UserSessionSnapshot::UserSessionSnapshot(const QByteArray& userSessionId, qint64 userId,
                                         const UserSessionSnapshotProperties& properties,
                                         qint64 lastAccessedByClientUtcMillis)
    : m_isNull(false),
      m_userSessionId(userSessionId),
      m_userId(userId),
      m_properties(properties),
      m_lastAccessedByClientUtcMillis(lastAccessedByClientUtcMillis)
{
}

QString UserSessionSnapshot::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserSessionSnapshot::toString")));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    // Prints only the id's length, so the id itself never reaches the log text.
    builder.add(QStringLiteral("m_userSessionId.size()"), m_userSessionId.size());
    builder.add(QStringLiteral("m_userId"), m_userId);
    builder.add(QStringLiteral("m_properties.toString()"), m_properties.toString());
    builder.add(QStringLiteral("m_lastAccessedByClientUtcMillis"), m_lastAccessedByClientUtcMillis);
    return builder.toString();
}
