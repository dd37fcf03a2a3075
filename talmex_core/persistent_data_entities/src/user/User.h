#pragma once

#include "user/UserProperties.h"
#include "user/UserStatus.h"

#include <QString>

// An account of the messenger.
class User {
public:
    User() = default;
    User(qint64 userId, const QString& userName, const QString& passwordHash, UserStatus status, bool isAdmin,
         const UserProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    const QString& userName() const { return m_userName; }
    const QString& passwordHash() const { return m_passwordHash; }
    UserStatus status() const { return m_status; }
    bool isAdmin() const { return m_isAdmin; }
    const UserProperties& properties() const { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    // The nickname, else "first last", else the user name.
    QString displayName() const;

    // Lower-case hex SHA-1 of the password's UTF-8 bytes. Stored databases
    // hold exactly this text, so the form must never change.
    static QString hashPassword(const QString& password);

    // Whether the change from oldUser to user ends the user's sessions: a new
    // name or password, or any status but Active. Kept sessions (their
    // snapshots) end with them.
    static bool endsSessions(const User& oldUser, const User& user);

    // Never prints the password hash.
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    QString m_userName;
    QString m_passwordHash;
    UserStatus m_status = UserStatus::Active;
    bool m_isAdmin = false;
    UserProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};

// Only implicitly shared Qt values and plain fields, none pointing into the
// user itself: a growing list moves its users' bytes instead of copying each.
Q_DECLARE_TYPEINFO(User, Q_RELOCATABLE_TYPE);
