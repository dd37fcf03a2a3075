/*
 * Holds a user session's id, its user, its properties and the last time a client accessed it, as
 * one value. It is null until built through the full constructor. Equality covers every field, the
 * null flag included.
 */
#pragma once

#include "session/UserSessionSnapshotProperties.h"

#include <QByteArray>
#include <QString>

// What lets a session survive a server restart.
class UserSessionSnapshot {
public:
    // Stays null, with an empty id and zero user id and time.
    UserSessionSnapshot() = default;
    UserSessionSnapshot(const QByteArray& userSessionId, qint64 userId,
                        const UserSessionSnapshotProperties& properties, qint64 lastAccessedByClientUtcMillis);

    bool isNull() const { return m_isNull; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    qint64 userId() const { return m_userId; }
    const UserSessionSnapshotProperties& properties() const { return m_properties; }
    qint64 lastAccessedByClientUtcMillis() const { return m_lastAccessedByClientUtcMillis; }

    // The session id is a credential: it prints by length only.
    QString toString() const;

    // Compares the null flag too, so a null snapshot never equals a constructed one, even when all
    // other fields match.
    friend bool operator==(const UserSessionSnapshot& a, const UserSessionSnapshot& b)
    {
        return a.m_isNull == b.m_isNull && a.m_userSessionId == b.m_userSessionId && a.m_userId == b.m_userId
            && a.m_properties == b.m_properties
            && a.m_lastAccessedByClientUtcMillis == b.m_lastAccessedByClientUtcMillis;
    }

private:
    bool m_isNull = true;
    QByteArray m_userSessionId;
    qint64 m_userId = 0;
    UserSessionSnapshotProperties m_properties;
    // Millisecond timestamp, zero in a null snapshot.
    qint64 m_lastAccessedByClientUtcMillis = 0;
};
