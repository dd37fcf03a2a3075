#pragma once

#include "session/PresenceStatus.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class ArgList;
class EntityPage;
class EntityPageList;
class UserToRoomRelation;
class UsersToRoomsChart;

namespace client_server_protocol_impl {

// Byte forms of the maps, relations, pages and charts that synchronisation and
// presence messages carry. Maps are written in ascending key order. Readers
// return false after a critical record and leave their output unchanged.
class NetworkMessageUtil {
public:
    // Id to bytes: an ArgList of alternating Int64 key and ByteArray value.
    static ArgList toArgs(const QMap<qint64, QByteArray>& map);
    static QByteArray toByteArray(const QMap<qint64, QByteArray>& map);
    static bool fromArgs(const ArgList& args, QMap<qint64, QByteArray>* out);
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, QByteArray>* out);

    // Id to time: raw 16-byte entries, key and value little-endian.
    static QByteArray toByteArray(const QMap<qint64, qint64>& map);
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, qint64>* out);

    // User id to presence: raw 9-byte entries; never fails.
    static QByteArray toByteArray(const QMap<qint64, PresenceStatus>& map);
    static bool fromByteArray(const QByteArray& bytes, QMap<qint64, PresenceStatus>* out);

    static QByteArray toByteArray(const UserToRoomRelation& relation);
    static bool fromByteArray(const QByteArray& bytes, UserToRoomRelation* out);
    static QByteArray toByteArray(const QList<UserToRoomRelation>& relations);
    static bool fromByteArray(const QByteArray& bytes, QList<UserToRoomRelation>* out);

    static QByteArray toByteArray(const EntityPage& page);
    static bool fromByteArray(const QByteArray& bytes, EntityPage* out);
    static QByteArray toByteArray(const EntityPageList& pages);
    static bool fromByteArray(const QByteArray& bytes, EntityPageList* out);

    static QByteArray toByteArray(const UsersToRoomsChart& chart);
    static bool fromByteArray(const QByteArray& bytes, UsersToRoomsChart* out);
};

} // namespace client_server_protocol_impl
