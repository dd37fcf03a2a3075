#pragma once

#include "sets/FlatSet.h"
#include "user/UserProperties.h"
#include "user/UserStatus.h"

#include <QString>

namespace client_server_protocol {

// One user to create by an import: login name, initial password (may be
// empty, then the import generates one), status, administrator flag, profile,
// and the rooms to join as a plain member and as moderator.
class UserToImport {
public:
    UserToImport() = default;
    UserToImport(const QString& userName, const QString& password, UserStatus status, bool isAdmin,
                 const UserProperties& properties, const FlatSet<qint64>& memberRoomIds,
                 const FlatSet<qint64>& moderatorRoomIds);

    bool isNull() const { return m_isNull; }
    const QString& userName() const { return m_userName; }
    const QString& password() const { return m_password; }
    UserStatus status() const { return m_status; }
    bool isAdmin() const { return m_isAdmin; }
    const UserProperties& properties() const { return m_properties; }
    const FlatSet<qint64>& memberRoomIds() const { return m_memberRoomIds; }
    const FlatSet<qint64>& moderatorRoomIds() const { return m_moderatorRoomIds; }

    // Prints the password's length only.
    QString toString() const;

    friend bool operator==(const UserToImport&, const UserToImport&) = default;

private:
    bool m_isNull = true;
    QString m_userName;
    QString m_password;
    UserStatus m_status = UserStatus::Active;
    bool m_isAdmin = false;
    UserProperties m_properties;
    FlatSet<qint64> m_memberRoomIds;
    FlatSet<qint64> m_moderatorRoomIds;
};

} // namespace client_server_protocol
