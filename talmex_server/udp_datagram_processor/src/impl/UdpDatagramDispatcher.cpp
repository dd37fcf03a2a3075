/*
 * Keeps its own room-to-members map, fed either by whole replacement or by single changes. It
 * combines that map with the pool's per-user connections to choose who receives a sender's audio
 * frame.
 */
#include "impl/UdpDatagramDispatcher.h"

#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"
#include "room/UserToRoomRelationSet.h"

#include <QSet>

namespace udp_datagram_processor_impl {

namespace {

// Whether two ascending lists without repeats share a value.
bool haveCommonRoom(const QList<qint64>& a, const QList<qint64>& b)
{
    auto left = a.cbegin();
    auto right = b.cbegin();
    // A merge over both sorted lists, linear in their lengths: [1, 4, 9] and [2, 4] meet at 4 on
    // the third comparison.
    while (left != a.cend() && right != b.cend()) {
        if (*left < *right)
            ++left;
        else if (*right < *left)
            ++right;
        else
            return true;
    }
    return false;
}

} // namespace

UdpDatagramDispatcher::UdpDatagramDispatcher(UdpConnectionPool* pool, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
{
}

void UdpDatagramDispatcher::setUserToRoomRelations(const UserToRoomRelationSet& userToRoomRelations)
{
    m_roomIdToUserIds = userToRoomRelations.roomIdToUserIdsMap();
}

void UdpDatagramDispatcher::insertRoomMember(qint64 roomId, qint64 userId)
{
    m_roomIdToUserIds[roomId].insert(userId);
}

void UdpDatagramDispatcher::removeRoomMember(qint64 roomId, qint64 userId)
{
    const auto members = m_roomIdToUserIds.find(roomId);
    if (members == m_roomIdToUserIds.end())
        return;
    members->remove(userId);
    // A room left with no members is dropped, so the map holds no empty sets; setRoomMembers
    // follows the same rule.
    if (members->isEmpty())
        m_roomIdToUserIds.erase(members);
}

void UdpDatagramDispatcher::setRoomMembers(qint64 roomId, const FlatSet<qint64>& userIds)
{
    if (userIds.isEmpty())
        m_roomIdToUserIds.remove(roomId);
    else
        m_roomIdToUserIds.insert(roomId, userIds);
}

QList<UdpConnection*> UdpDatagramDispatcher::findRecipients(const UdpConnection& sender) const
{
    const QList<qint64>& talkRoomIds = sender.m_userIntercomSummary.peersToStreamAudioTo().roomIds();
    QList<UdpConnection*> recipients;
    // A sender that talks to no room reaches nobody, not even itself with echo on.
    if (talkRoomIds.isEmpty())
        return recipients;

    QList<UdpConnection*> candidates;
    // The seen set stops a user who belongs to several talk rooms from being collected once for
    // each room.
    QSet<const UdpConnection*> seen;
    for (const qint64 roomId : talkRoomIds) {
        const auto members = m_roomIdToUserIds.constFind(roomId);
        if (members == m_roomIdToUserIds.cend())
            continue;
        for (const qint64 userId : members.value()) {
            for (UdpConnection* connection : m_pool->findByUserId(userId)) {
                if (!seen.contains(connection)) {
                    seen.insert(connection);
                    candidates.append(connection);
                }
            }
        }
    }

    // The candidates are distinct, so each accepted one is appended once.
    for (UdpConnection* candidate : candidates) {
        if (candidate == &sender && !sender.m_isVoiceEchoEnabled)
            continue;
        // A candidate is only known to be a member of some talk room. It hears the sender only
        // when it also listens to one of those rooms, both lists being ascending as
        // setUserIntercomSummary leaves them.
        if (haveCommonRoom(candidate->m_userIntercomSummary.peersToReceiveAudioFrom().roomIds(), talkRoomIds))
            recipients.append(candidate);
    }
    return recipients;
}

} // namespace udp_datagram_processor_impl
