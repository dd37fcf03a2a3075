#pragma once

#include "sets/FlatSet.h"

#include <QList>
#include <QObject>

class UserToRoomRelationSet;

namespace udp_datagram_processor_impl {

struct UdpConnection;
class UdpConnectionPool;

// Works out who hears a sender: the connections of the members of the rooms
// the sender talks to that listen to one of those rooms.
class UdpDatagramDispatcher : public QObject {
public:
    UdpDatagramDispatcher(UdpConnectionPool* pool, QObject* parent);

    // Replaces the room membership with the one of the given relations.
    void setUserToRoomRelations(const UserToRoomRelationSet& userToRoomRelations);
    // One change each: a member added to or removed from a room, or a room's
    // members replaced whole (none: the room is gone). Each costs what the
    // room holds, not what the server holds.
    void insertRoomMember(qint64 roomId, qint64 userId);
    void removeRoomMember(qint64 roomId, qint64 userId);
    void setRoomMembers(qint64 roomId, const FlatSet<qint64>& userIds);
    // Each recipient once, in the order its room and user come first; the
    // sender itself only with voice echo on.
    QList<UdpConnection*> findRecipients(const UdpConnection& sender) const;

private:
    UdpConnectionPool* m_pool;
    // Room id to the ids of its members.
    IdToIdSetMap m_roomIdToUserIds;
};

} // namespace udp_datagram_processor_impl
