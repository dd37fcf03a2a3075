/*
 * Builds the responses to room requests from the engine: each answer reads what it needs through
 * the room and user-to-room-relation engines of the handler scope, writes any change back through
 * them and returns a response carrying the request id and, on failure, a ResponseError. Room-wide
 * boolean settings go through setRoomSetting and per-member flags through setMembershipFlag; both
 * copy the stored properties, change one field through a member pointer and write a rebuilt object
 * back. Public room names pass publicRoomNameOf before any engine call, and a rebuilt room keeps
 * its id, type and creation time while its modification time becomes handlerNowUtcMillis. The
 * listing answer filters rooms by the requester's memberships and cuts its result to what one
 * response can carry.
 */
#include "handlers/rooms/RoomRequests.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "impl/EntitySerializers.h"
#include "impl/NetworkMessageUtil.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "user/User.h"

#include <QDebug>
#include <QMap>

#include <optional>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// The room as it is with one flag of its properties set, modified now.
Room roomWithChangedProperties(const Room& room, const RoomProperties& properties)
{
    // Id, type, name and creation time are kept; the last argument is the modification time, so
    // any settings write also moves it to now.
    return Room(room.roomId(), room.roomType(), room.roomName(), properties, room.createdUtcMillis(),
                handlerNowUtcMillis());
}

// The three room settings: a missing room is logged and answered with its
// not-found text; a value equal to the stored one writes nothing.
template <typename ResponseT, typename RequestT>
std::unique_ptr<ResponseT> setRoomSetting(const HandlerScope& scope, const RequestT& request,
                                          bool RoomProperties::*setting, bool requestedValue)
{
    RoomEngine* roomEngine = scope.engine->roomEngine();
    const Room room = roomEngine->getRoomByRoomId(request.roomId());
    // A missing room is logged with qCritical here, while the membership path and
    // roomNotFoundResponse answer the same kind of error without logging.
    if (room.isNull()) {
        const QString text = EngineUtil::roomNotFoundText(request.roomId());
        qCritical() << text;
        return std::make_unique<ResponseT>(request.requestId(), ResponseError(text));
    }
    // Reads the field named by the member pointer; e.g. asking to set m_autoAddNewUsersToThisRoom
    // to true while it is already true skips updateRoom, answers success and leaves the
    // modification time as it was.
    if (room.properties().*setting != requestedValue) {
        RoomProperties properties = room.properties();
        properties.*setting = requestedValue;
        roomEngine->updateRoom(roomWithChangedProperties(room, properties));
    }
    return std::make_unique<ResponseT>(request.requestId());
}

// The four membership flags: written also when the value does not change.
template <typename ResponseT, typename RequestT>
std::unique_ptr<ResponseT> setMembershipFlag(const HandlerScope& scope, const RequestT& request, qint64 userId,
                                             bool UserToRoomRelationProperties::*flag, bool requestedValue)
{
    UserToRoomRelationEngine* relationEngine = scope.engine->userToRoomRelationEngine();
    // userId is the requester for their own flags and the target user for the moderator flag,
    // which lets one template serve both.
    const UserToRoomRelation relation = relationEngine->getUserToRoomRelation(userId, request.roomId());
    // A missing membership is answered with the engine's not-found text for the user and room
    // pair, without logging.
    if (relation.isNull()) {
        return std::make_unique<ResponseT>(
            request.requestId(), ResponseError(EngineUtil::userToRoomRelationNotFoundText(userId, request.roomId())));
    }
    // All stored flags are copied and only the requested one is changed, so e.g. muting keeps the
    // pinned and archived flags as they were.
    UserToRoomRelationProperties properties = relation.properties();
    properties.*flag = requestedValue;
    relationEngine->updateUserToRoomRelation(UserToRoomRelation(userId, request.roomId(), properties));
    return std::make_unique<ResponseT>(request.requestId());
}

// Shared by the delete, rename and clone answers to report a room id the engine does not find.
template <typename ResponseT>
std::unique_ptr<ResponseT> roomNotFoundResponse(qint32 requestId, qint64 roomId)
{
    return std::make_unique<ResponseT>(requestId, ResponseError(EngineUtil::roomNotFoundText(roomId)));
}

// A public room's name as creation and renaming take it: trimmed, never
// empty (a room without one would be shown by its members' names); nothing
// when the requested one is empty.
std::optional<QString> publicRoomNameOf(const QString& requested)
{
    // Trimming decides the check: e.g. "  Team  " becomes "Team", while "   " trims to empty and
    // yields nothing.
    const QString roomName = requested.trimmed();
    return roomName.isEmpty() ? std::nullopt : std::optional<QString>(roomName);
}

ResponseError emptyRoomNameError()
{
    return ResponseError(QStringLiteral("Room name is empty."));
}

// Built once, on first call, as a function-local static and returned by reference; public, private
// and cloned room creation share it.
const QString& cannotCreateRoomText()
{
    static const QString text = QStringLiteral("Cannot create room in database.");
    return text;
}

} // namespace

std::unique_ptr<RoomsByRoomIdsResponse> answer(const HandlerScope& scope, const RoomsByRoomIdsRequest& request)
{
    // The requester's memberships decide visibility: a requested room id they do not belong to is
    // dropped from the answer without an error.
    const QList<qint64> ownRoomIds =
        scope.engine->userToRoomRelationEngine()->getRoomIdsByUserId(scope.requesterUserId);
    const RoomSet rooms = scope.engine->roomEngine()->getRoomsByRoomIds(request.roomIds().values()).filterByRoomIds(
        ownRoomIds);
    QList<qint64> roomIds;
    for (const Room& room : rooms.rooms())
        roomIds.append(room.roomId());
    // With no room left, the empty room set is answered with no relations and the relation lookup
    // is skipped.
    if (roomIds.isEmpty())
        return std::make_unique<RoomsByRoomIdsResponse>(request.requestId(), rooms, UserToRoomRelationSet());
    // Fetches the memberships of all members of the kept rooms, not only the requester's, since
    // each room is answered with its members.
    const UserToRoomRelationSet relations =
        scope.engine->userToRoomRelationEngine()->getUserToRoomRelationsByRoomIds(roomIds);
    // Room names have no length limit and a room may have thousands of
    // members: the rooms (with all their members) that fit in one frame are
    // answered, as a larger answer would never arrive.
    QMap<qint64, QList<UserToRoomRelation>> relationsByRoomId;
    // Grouping by room lets each room be measured together with its members and lets a cut result
    // be reassembled room by room.
    for (const UserToRoomRelation& relation : relations.relations())
        relationsByRoomId[relation.roomId()].append(relation);
    // The lambda reports, per room, its encoded bytes and a record count: e.g. a room with three
    // members gives its own bytes plus the three relations' bytes and a count of 4.
    const QList<Room> kept = leadingRecordsFittingOneResponse(
        rooms.rooms(),
        [&](const Room& room) {
            // operator[] on the non-const map inserts an empty list for a room without relations,
            // which then counts as one record of its own bytes.
            const QList<UserToRoomRelation>& members = relationsByRoomId[room.roomId()];
            qsizetype bytes = client_server_protocol_impl::RoomSerializer::toByteArray(room).size();
            for (const UserToRoomRelation& relation : members)
                bytes += client_server_protocol_impl::NetworkMessageUtil::toByteArray(relation).size();
            return std::pair{bytes, 1 + members.size()};
        },
        "Room", "RoomsByRoomIdsRequest");
    // Nothing was cut, so the fetched relation set is answered as it is, without regrouping.
    if (kept.size() == rooms.size())
        return std::make_unique<RoomsByRoomIdsResponse>(request.requestId(), rooms, relations);
    QList<UserToRoomRelation> keptRelations;
    // value() gives an empty list for a room without relations, and the kept relations follow the
    // order of the kept rooms.
    for (const Room& room : kept)
        keptRelations.append(relationsByRoomId.value(room.roomId()));
    return std::make_unique<RoomsByRoomIdsResponse>(request.requestId(), RoomSet(kept),
                                                    UserToRoomRelationSet(keptRelations));
}

std::unique_ptr<CreatePublicRoomResponse> answer(const HandlerScope& scope, const CreatePublicRoomRequest& request)
{
    // The name is checked first, so an empty name is refused before a room id is taken.
    const std::optional<QString> roomName = publicRoomNameOf(request.roomName());
    if (!roomName)
        return std::make_unique<CreatePublicRoomResponse>(request.requestId(), emptyRoomNameError());
    RoomEngine* roomEngine = scope.engine->roomEngine();
    // The id is taken before creation because both the room and the creator's membership must name
    // it.
    const qint64 roomId = roomEngine->nextRoomId();
    const qint64 now = handlerNowUtcMillis();
    // The creator is the only member, with the moderator flag set and the other flags
    // default-constructed.
    UserToRoomRelationProperties moderator;
    moderator.m_isModerator = true;
    // Creation and modification times are both now.
    const bool isCreated =
        roomEngine->createRoom(Room(roomId, RoomType::Public, *roomName, RoomProperties(), now, now),
                               UserToRoomRelationSet({UserToRoomRelation(scope.requesterUserId, roomId, moderator)}));
    // Success needs both createRoom's true result and the room being found again; the answer
    // carries the id as read back.
    const Room created = roomEngine->getRoomByRoomId(roomId);
    if (!isCreated || created.isNull())
        return std::make_unique<CreatePublicRoomResponse>(request.requestId(), ResponseError(cannotCreateRoomText()));
    return std::make_unique<CreatePublicRoomResponse>(request.requestId(), created.roomId());
}

std::unique_ptr<DeleteRoomResponse> answer(const HandlerScope& scope, const DeleteRoomRequest& request)
{
    RoomEngine* roomEngine = scope.engine->roomEngine();
    // Deleting an unknown room is an error rather than a silent success.
    if (roomEngine->getRoomByRoomId(request.roomId()).isNull())
        return roomNotFoundResponse<DeleteRoomResponse>(request.requestId(), request.roomId());
    roomEngine->deleteRoom(request.roomId());
    // The log names the requester by user name, looked up after the deletion.
    qDebug() << QStringLiteral("Room Deleted, room ID: '%1', user '%2'")
                    .arg(request.roomId())
                    .arg(scope.engine->userEngine()->getUserByUserId(scope.requesterUserId).userName());
    return std::make_unique<DeleteRoomResponse>(request.requestId());
}

std::unique_ptr<RenamePublicRoomResponse> answer(const HandlerScope& scope, const RenamePublicRoomRequest& request)
{
    // As in creation, the name is checked before the room is looked up, so an empty name is
    // reported even for an unknown room id.
    const std::optional<QString> roomName = publicRoomNameOf(request.roomName());
    if (!roomName)
        return std::make_unique<RenamePublicRoomResponse>(request.requestId(), emptyRoomNameError());
    RoomEngine* roomEngine = scope.engine->roomEngine();
    const Room room = roomEngine->getRoomByRoomId(request.roomId());
    if (room.isNull())
        return roomNotFoundResponse<RenamePublicRoomResponse>(request.requestId(), request.roomId());
    // Only the name and the modification time change; properties and creation time are kept.
    roomEngine->updateRoom(Room(room.roomId(), room.roomType(), *roomName, room.properties(),
                                room.createdUtcMillis(), handlerNowUtcMillis()));
    return std::make_unique<RenamePublicRoomResponse>(request.requestId());
}

std::unique_ptr<CreatePrivateRoomResponse> answer(const HandlerScope& scope, const CreatePrivateRoomRequest& request)
{
    RoomEngine* roomEngine = scope.engine->roomEngine();
    // Looks up the pair's private room before creating one, so a second request for the same two
    // users reuses the existing room.
    const Room existing = roomEngine->getPrivateRoomByUserIds(scope.requesterUserId, request.userId());
    if (existing.isNull()) {
        if (!roomEngine->createPrivateRoom(scope.requesterUserId, request.userId()))
            return std::make_unique<CreatePrivateRoomResponse>(request.requestId(), ResponseError(cannotCreateRoomText()));
        // The new room's id is learned by looking the room up again by the same user pair.
        const Room created = roomEngine->getPrivateRoomByUserIds(scope.requesterUserId, request.userId());
        return std::make_unique<CreatePrivateRoomResponse>(request.requestId(), created.roomId());
    }
    UserToRoomRelationEngine* relationEngine = scope.engine->userToRoomRelationEngine();
    // An existing room is reopened through the requester's own membership; without one the
    // engine's not-found text is answered.
    const UserToRoomRelation relation = relationEngine->getUserToRoomRelation(scope.requesterUserId, existing.roomId());
    if (relation.isNull()) {
        return std::make_unique<CreatePrivateRoomResponse>(
            request.requestId(),
            ResponseError(EngineUtil::userToRoomRelationNotFoundText(scope.requesterUserId, existing.roomId())));
    }
    // An existing room whose requester membership is not archived is refused; the archived flag is
    // what the error text calls abandoned.
    if (!relation.properties().m_isArchived) {
        return std::make_unique<CreatePrivateRoomResponse>(
            request.requestId(), ResponseError(QStringLiteral("UserToRoomRelationState::Abandoned expected")));
    }
    // Reopening an abandoned private room starts the membership afresh.
    relationEngine->updateUserToRoomRelation(
        UserToRoomRelation(scope.requesterUserId, existing.roomId(), UserToRoomRelationProperties()));
    // The reply carries the existing room's id, just as a fresh creation carries the new one.
    return std::make_unique<CreatePrivateRoomResponse>(request.requestId(), existing.roomId());
}

std::unique_ptr<SetRoomArchivedResponse> answer(const HandlerScope& scope, const SetRoomArchivedRequest& request)
{
    // Changes the requester's own membership, as pinning and muting do.
    return setMembershipFlag<SetRoomArchivedResponse>(scope, request, scope.requesterUserId,
                                                      &UserToRoomRelationProperties::m_isArchived,
                                                      request.isRoomArchived());
}

std::unique_ptr<SetPublicRoomModeratorResponse> answer(const HandlerScope& scope,
                                                        const SetPublicRoomModeratorRequest& request)
{
    // Changes the membership of the target user named in the request, not the requester's.
    return setMembershipFlag<SetPublicRoomModeratorResponse>(scope, request, request.targetUserId(),
                                                             &UserToRoomRelationProperties::m_isModerator,
                                                             request.isModerator());
}

std::unique_ptr<SetRoomPinnedResponse> answer(const HandlerScope& scope, const SetRoomPinnedRequest& request)
{
    return setMembershipFlag<SetRoomPinnedResponse>(scope, request, scope.requesterUserId,
                                                    &UserToRoomRelationProperties::m_isPinned,
                                                    request.isRoomPinned());
}

std::unique_ptr<SetRoomNotificationsMutedResponse> answer(const HandlerScope& scope,
                                                           const SetRoomNotificationsMutedRequest& request)
{
    return setMembershipFlag<SetRoomNotificationsMutedResponse>(scope, request, scope.requesterUserId,
                                                                &UserToRoomRelationProperties::m_isNotificationsMuted,
                                                                request.isRoomNotificationsMuted());
}

std::unique_ptr<SetAutoAddNewUsersToRoomResponse> answer(const HandlerScope& scope,
                                                          const SetAutoAddNewUsersToRoomRequest& request)
{
    // A room-wide setting: setRoomSetting writes nothing when the room already holds the requested
    // value, as for the two setters below.
    return setRoomSetting<SetAutoAddNewUsersToRoomResponse>(
        scope, request, &RoomProperties::m_autoAddNewUsersToThisRoom, request.autoAddNewUsersToRoom());
}

std::unique_ptr<SetCanUsersSelfAddToRoomResponse> answer(const HandlerScope& scope,
                                                          const SetCanUsersSelfAddToRoomRequest& request)
{
    return setRoomSetting<SetCanUsersSelfAddToRoomResponse>(
        scope, request, &RoomProperties::m_canUserSelfAddToThisRoom, request.canUsersSelfAddToRoom());
}

std::unique_ptr<SetCanUsersSelfRemoveFromRoomResponse> answer(const HandlerScope& scope,
                                                               const SetCanUsersSelfRemoveFromRoomRequest& request)
{
    return setRoomSetting<SetCanUsersSelfRemoveFromRoomResponse>(
        scope, request, &RoomProperties::m_canUserSelfRemoveFromThisRoom, request.canUsersSelfRemoveFromRoom());
}

std::unique_ptr<AddUserToPublicRoomResponse> answer(const HandlerScope& scope,
                                                     const AddUserToPublicRoomRequest& request)
{
    // The membership is created with default-constructed flags, the same ones a reopened private
    // membership gets.
    scope.engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(request.userId(), request.roomId(), UserToRoomRelationProperties()));
    return std::make_unique<AddUserToPublicRoomResponse>(request.requestId());
}

std::unique_ptr<AddUserToPublicRoomsResponse> answer(const HandlerScope& scope,
                                                      const AddUserToPublicRoomsRequest& request)
{
    UserToRoomRelationEngine* relationEngine = scope.engine->userToRoomRelationEngine();
    // One relation per listed room: e.g. room ids 5 and 7 give the user two new memberships, and
    // the reply echoes 5 and 7.
    for (qint64 roomId : request.roomIds())
        relationEngine->createUserToRoomRelation(
            UserToRoomRelation(request.userId(), roomId, UserToRoomRelationProperties()));
    return std::make_unique<AddUserToPublicRoomsResponse>(request.requestId(), request.roomIds().values());
}

std::unique_ptr<RemoveUserFromPublicRoomResponse> answer(const HandlerScope& scope,
                                                          const RemoveUserFromPublicRoomRequest& request)
{
    UserToRoomRelationEngine* relationEngine = scope.engine->userToRoomRelationEngine();
    // A missing membership is an error, so a second removal of the same user is answered with this
    // text.
    if (relationEngine->getUserToRoomRelation(request.userId(), request.roomId()).isNull()) {
        return std::make_unique<RemoveUserFromPublicRoomResponse>(
            request.requestId(), ResponseError(QStringLiteral("User already removed from room")));
    }
    relationEngine->deleteUserToRoomRelation(request.userId(), request.roomId());
    return std::make_unique<RemoveUserFromPublicRoomResponse>(request.requestId());
}

std::unique_ptr<ClonePublicRoomResponse> answer(const HandlerScope& scope, const ClonePublicRoomRequest& request)
{
    // A clone is a public room made anew: no more shown by its members'
    // names than one created or renamed. Its name is kept as given.
    if (!publicRoomNameOf(request.clonedRoomName()))
        return std::make_unique<ClonePublicRoomResponse>(request.requestId(), emptyRoomNameError());
    // The name is checked before the source room, so an empty name is reported even for an unknown
    // room id.
    RoomEngine* roomEngine = scope.engine->roomEngine();
    if (roomEngine->getRoomByRoomId(request.roomIdToBeCloned()).isNull())
        return roomNotFoundResponse<ClonePublicRoomResponse>(request.requestId(), request.roomIdToBeCloned());
    // The new id is taken before copying because every copied relation must point at it.
    const qint64 roomId = roomEngine->nextRoomId();
    QList<UserToRoomRelation> relations;
    const UserToRoomRelationSet sourceRelations =
        scope.engine->userToRoomRelationEngine()->getUserToRoomRelationsByRoomId(request.roomIdToBeCloned());
    // Every source membership is copied with its flags, and the requester, if a member, becomes
    // moderator: e.g. members A as moderator, B, and requester C give A moderator, B unchanged and
    // C moderator in the clone; a requester outside the source gets no membership.
    for (const UserToRoomRelation& relation : sourceRelations.relations()) {
        UserToRoomRelationProperties properties = relation.properties();
        if (relation.userId() == scope.requesterUserId)
            properties.m_isModerator = true;
        relations.append(UserToRoomRelation(relation.userId(), roomId, properties));
    }
    // The clone gets fresh RoomProperties, so the source's auto-add, self-add and self-remove
    // settings are not carried over, and both its times are now.
    const qint64 now = handlerNowUtcMillis();
    // The engine refuses a room without members, or an id in use: say so
    // instead of handing out the id of a room that is not this one.
    if (!roomEngine->createRoom(Room(roomId, RoomType::Public, request.clonedRoomName(), RoomProperties(), now, now),
                                UserToRoomRelationSet(relations)))
        return std::make_unique<ClonePublicRoomResponse>(request.requestId(), ResponseError(cannotCreateRoomText()));
    // Answers the id passed to createRoom, as the room is not read back.
    return std::make_unique<ClonePublicRoomResponse>(request.requestId(), roomId);
}

} // namespace network_message_processor_impl
