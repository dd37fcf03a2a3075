/*
 * Builds a non-null UserToImport from all its fields and renders it as debug text.
 */
#include "impl/UserToImport.h"

#include "prime/ToStringBuilder.h"

namespace client_server_protocol {

// Every object built here is non-null, even with an empty user name; only the default constructor
// leaves m_isNull true.
UserToImport::UserToImport(const QString& userName, const QString& password, UserStatus status, bool isAdmin,
                           const UserProperties& properties, const FlatSet<qint64>& memberRoomIds,
                           const FlatSet<qint64>& moderatorRoomIds)
    : m_isNull(false),
      m_userName(userName),
      m_password(password),
      m_status(status),
      m_isAdmin(isAdmin),
      m_properties(properties),
      m_memberRoomIds(memberRoomIds),
      m_moderatorRoomIds(moderatorRoomIds)
{
}

QString UserToImport::toString() const
{
    ToStringBuilder builder(QStringLiteral("UserToImport"));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_userName"), m_userName);
    // A size of 0 here marks a user who is left to get a generated password.
    builder.add(QStringLiteral("m_password.size()"), m_password.size());
    builder.add(QStringLiteral("m_status.name()"), m_status.name());
    builder.add(QStringLiteral("m_isAdmin"), m_isAdmin);
    builder.add(QStringLiteral("m_properties.toString()"), m_properties.toString());
    // The room sets print through values(), in the set's own order.
    builder.add(QStringLiteral("m_memberRoomIds"), m_memberRoomIds.values());
    builder.add(QStringLiteral("m_moderatorRoomIds"), m_moderatorRoomIds.values());
    return builder.toString();
}

} // namespace client_server_protocol
