/*
 * Keeps rooms, their member relations and the removal of their content consistent. Creating a room
 * checks every input before writing anything. Deleting a room or clearing part of its history
 * first reads what it will remove: attachment ids, members and the discussion order. It then
 * removes transfer tasks before attachments and attachments before their messages, and emits one
 * event that lists the removed attachments and the members to notify.
 */
#include "engine_impl/RoomEngineImpl.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine/AttachmentUploadTaskEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/ChatHistoryClearedEngineEvent.h"
#include "engine_events/RoomCreatedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "engine_impl/DiscussionWalk.h"
#include "engine_impl/EngineLog.h"
#include "misc/TimeRange.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/RoomDao.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "user/User.h"

#include <QDateTime>
#include <QSet>

namespace engine_impl {

namespace {

// The messages that clearing the time range deletes, each once: every
// top-level message created within the range, preceded by its replies at any
// depth (a reply's replies before the reply, siblings in ascending order).
QList<qint64> clearedHistoryTextMessageIds(const DiscussionChart& chart, const TimeRange& timeRange)
{
    // A chart that has followed a reply to a comment being written also lists
    // that comment among the top-level ids; a message that is a reply is
    // never chosen by its own creation time.
    const QMap<qint64, FlatSet<qint64>>& repliesByParentId = chart.replyTextMessageIdsByParentId();
    // Holds every id that appears as a reply of any parent; such an id is skipped even when it is
    // also listed as top level.
    QSet<qint64> replyIds;
    for (const FlatSet<qint64>& replies : repliesByParentId) {
        for (qint64 replyId : replies)
            replyIds.insert(replyId);
    }

    QList<qint64> textMessageIds;
    // Also stops a parent loop stored by older code.
    QSet<qint64> listed;
    // Creation times come from the chart; a top-level id without one is skipped.
    const QMap<qint64, qint64>& createdById = chart.createdUtcMillisByTextMessageId();
    for (qint64 topLevelId : chart.topLevelTextMessageIds()) {
        const auto created = createdById.constFind(topLevelId);
        // The range is half-open: with begin 1000 and end 2000, a message created at 1000 is
        // cleared and one created at 2000 is not.
        if (created == createdById.cend() || *created < timeRange.begin() || *created >= timeRange.end()
            || replyIds.contains(topLevelId) || listed.contains(topLevelId))
            continue;
        // listed is shared across top-level messages, so a reply already reached from an earlier
        // one is not listed a second time; the walk also adds topLevelId itself.
        textMessageIds.append(repliesDeepestFirst(chart, topLevelId, &listed));
        // The top-level message comes after all its replies, so deleting in list order never
        // removes a parent before its replies.
        textMessageIds.append(topLevelId);
    }
    return textMessageIds;
}

} // namespace

RoomEngineImpl::RoomEngineImpl(Storage* storage, Engine* engine)
    : RoomEngine(engine), m_storage(storage), m_engine(engine)
{
}

qint64 RoomEngineImpl::nextRoomId()
{
    return m_storage->roomDao()->nextRoomId();
}

bool RoomEngineImpl::createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations)
{
    // All checks run before the first write, so a refused room leaves the storage untouched.
    if (room.isNull()) {
        log::critical() << "Wrong room argument:" << room.toString();
        return false;
    }
    if (userToRoomRelations.isEmpty()) {
        log::critical() << "Wrong userToRoomRelations argument: is empty";
        return false;
    }
    RoomDao* roomDao = m_storage->roomDao();
    if (!roomDao->selectRoomByRoomId(room.roomId()).isNull()) {
        log::critical() << "Room already exists with roomId=" << room.roomId();
        return false;
    }
    UserDao* userDao = m_storage->userDao();
    // Every member must be a stored user and carry this room's id; one bad relation refuses the
    // whole room.
    for (const UserToRoomRelation& relation : userToRoomRelations.relations()) {
        if (userDao->selectUserByUserId(relation.userId()).isNull()) {
            log::critical() << "Wrong UserToRoomRelation: user not found by userId:" << relation.userId();
            return false;
        }
        if (relation.roomId() != room.roomId()) {
            log::critical() << "Wrong UserToRoomRelation: userToRoomRelation.roomId() != room.roomId()";
            return false;
        }
    }
    roomDao->insertOrReplaceRoom(room);
    UserToRoomRelationDao* relationDao = m_storage->userToRoomRelationDao();
    for (const UserToRoomRelation& relation : userToRoomRelations.relations())
        relationDao->insertOrReplaceUserToRoomRelation(relation);
    const RoomCreatedEngineEvent event(room.roomId());
    Q_EMIT engineEvent(event);
    return true;
}

bool RoomEngineImpl::createPrivateRoom(qint64 userId1, qint64 userId2)
{
    // Only userId2 is looked up here; createRoom below checks that both members exist before
    // writing.
    if (m_storage->userDao()->selectUserByUserId(userId2).isNull()) {
        log::critical() << QStringLiteral("User not found by user-id=") + QString::number(userId2);
        return false;
    }
    // Keeps at most one private room per pair of users, as found by getPrivateRoomByUserIds.
    if (!getPrivateRoomByUserIds(userId1, userId2).isNull()) {
        log::critical() << "Private room already exists";
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Goes through the Engine's room engine rather than this object's own methods, as does
    // createRoom below.
    const qint64 roomId = m_engine->roomEngine()->nextRoomId();
    const Room room(roomId, RoomType::Private, QString(), RoomProperties(), now, now);
    const UserToRoomRelationSet relations({UserToRoomRelation(userId1, roomId, UserToRoomRelationProperties()),
                                           UserToRoomRelation(userId2, roomId, UserToRoomRelationProperties())});
    // Returns false and writes nothing if createRoom refuses, e.g. when userId1 is not a stored
    // user.
    return m_engine->roomEngine()->createRoom(room, relations);
}

void RoomEngineImpl::updateRoom(const Room& room)
{
    RoomDao* roomDao = m_storage->roomDao();
    // Only an existing room is updated, and the given room replaces the stored row as a whole.
    if (roomDao->selectRoomByRoomId(room.roomId()).isNull()) {
        log::critical() << EngineUtil::roomNotFoundText(room.roomId());
        return;
    }
    roomDao->insertOrReplaceRoom(room);
    const RoomUpdatedEngineEvent event(room.roomId());
    Q_EMIT engineEvent(event);
}

void RoomEngineImpl::deleteRoom(qint64 roomId)
{
    RoomDao* roomDao = m_storage->roomDao();
    const Room room = roomDao->selectRoomByRoomId(roomId);
    if (room.isNull()) {
        log::critical() << EngineUtil::roomNotFoundText(roomId);
        return;
    }
    log::debug() << "Start deleting the room:" << room.toString();
    // Read before the relations are deleted, because afterwards the room would have no members to
    // notify.
    const QList<qint64> usersToNotify = memberIds(roomId);
    AttachmentDao* attachmentDao = m_storage->attachmentDao();
    // The room's attachment ids, read before its attachments are deleted; they go into the deleted
    // event and pick the transfer tasks to remove.
    const QList<qint64> deletedAttachmentIds = attachmentDao->selectAttachmentIdToLastModifiedByRoomId(roomId).keys();
    // Tasks are removed while their attachments still exist.
    deleteTransferTasks(deletedAttachmentIds);
    attachmentDao->deleteAttachmentsByRoomId(roomId);
    m_storage->textMessageDao()->deleteTextMessagesByRoomId(roomId);
    // Relations go through the relation engine, unlike the attachments and messages above, which
    // are removed directly through their DAOs.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelationsByRoomId(roomId);
    roomDao->deleteRoomByRoomId(roomId);
    // The room is read back to confirm the delete; if it is still there, the failure is logged and
    // no event is emitted, though the content removed above stays removed.
    if (!roomDao->selectRoomByRoomId(roomId).isNull()) {
        log::critical() << "Cannot delete room:" << room.toString();
        return;
    }
    log::debug() << "Room deleted successfully:" << room.toString();
    const RoomDeletedEngineEvent event(roomId, deletedAttachmentIds, usersToNotify);
    Q_EMIT engineEvent(event);
}

void RoomEngineImpl::clearChatHistory(qint64 roomId, const TimeRange& timeRange)
{
    const Room room = m_storage->roomDao()->selectRoomByRoomId(roomId);
    if (room.isNull()) {
        log::critical() << EngineUtil::roomNotFoundText(roomId);
        return;
    }
    log::debug() << "Start clearing chat history in:" << room.toString();

    // Each top-level message is chosen by its own creation time; its
    // discussion goes with it whenever the comments were written.
    const QList<qint64> textMessageIds =
        clearedHistoryTextMessageIds(m_engine->textMessageEngine()->getDiscussionChartByRoomId(roomId), timeRange);
    // Nothing is in range: no attachment is read, nothing is deleted and no event is emitted.
    if (textMessageIds.isEmpty())
        return;

    // An attachment lives in its message's room: the room's attachments are
    // read once, not once per cleared message (each read of its own, before
    // the clearing's first write, took and let go of the file's lock).
    AttachmentDao* attachmentDao = m_storage->attachmentDao();
    // Lookup set of the messages to clear, used to pick out the room's attachments that belong to
    // them.
    const FlatSet<qint64> clearedTextMessageIds(textMessageIds);
    QList<qint64> clearedAttachmentIds;
    // Messages that own at least one cleared attachment; only these get an attachment delete call
    // in the loop below.
    QSet<qint64> textMessageIdsWithAttachments;
    const AttachmentSet roomAttachments = attachmentDao->selectAttachmentsByAttachmentIds(
        attachmentDao->selectAttachmentIdToLastModifiedByRoomId(roomId).keys());
    for (const Attachment& attachment : roomAttachments.attachments()) {
        if (clearedTextMessageIds.contains(attachment.textMessageId())) {
            clearedAttachmentIds.append(attachment.attachmentId());
            textMessageIdsWithAttachments.insert(attachment.textMessageId());
        }
    }
    // Holds each cleared attachment id once; this list drives the task removal and the cleared
    // event.
    const FlatSet<qint64> attachmentIds(clearedAttachmentIds);
    deleteTransferTasks(attachmentIds.values());
    TextMessageDao* textMessageDao = m_storage->textMessageDao();
    // Follows the deepest-first order, deleting each message's attachments just before the message
    // itself.
    for (qint64 textMessageId : textMessageIds) {
        if (textMessageIdsWithAttachments.contains(textMessageId))
            attachmentDao->deleteAttachmentsByTextMessageId(textMessageId);
        textMessageDao->deleteTextMessageByTextMessageId(textMessageId);
    }
    // Members are read after the clearing, which does not touch relations.
    const ChatHistoryClearedEngineEvent event(roomId, attachmentIds.values(), memberIds(roomId));
    Q_EMIT engineEvent(event);
}

Room RoomEngineImpl::getRoomByRoomId(qint64 roomId)
{
    return m_storage->roomDao()->selectRoomByRoomId(roomId);
}

Room RoomEngineImpl::getPrivateRoomByUserIds(qint64 userId1, qint64 userId2)
{
    // A user has no private room with themself, so equal ids return a null room.
    if (userId1 == userId2)
        return Room();
    UserToRoomRelationDao* relationDao = m_storage->userToRoomRelationDao();
    const UserToRoomRelationSet relations1 = relationDao->selectUserToRoomRelationsByUserId(userId1);
    const UserToRoomRelationSet relations2 = relationDao->selectUserToRoomRelationsByUserId(userId2);
    // Every pair of relations is compared, and the first shared room that is private is returned.
    for (const UserToRoomRelation& relation1 : relations1.relations()) {
        for (const UserToRoomRelation& relation2 : relations2.relations()) {
            if (relation1.roomId() != relation2.roomId())
                continue;
            const Room room = m_storage->roomDao()->selectRoomByRoomId(relation1.roomId());
            // A relation to a room that is not stored ends the search with a null room, without
            // trying the remaining shared rooms.
            if (room.isNull()) {
                log::critical() << "Foreign key violation. Must never happen.";
                return Room();
            }
            if (room.roomType() == RoomType::Private)
                return room;
        }
    }
    return Room();
}

RoomSet RoomEngineImpl::getRoomsByRoomIds(const QList<qint64>& roomIds)
{
    return m_storage->roomDao()->selectAllRooms().filterByRoomIds(roomIds);
}

RoomSet RoomEngineImpl::getRoomsByUserId(qint64 userId)
{
    // The user's room ids come from their relations, and the rooms themselves come from a read of
    // all rooms filtered by those ids.
    const FlatSet<qint64> roomIds = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds();
    return m_storage->roomDao()->selectAllRooms().filterByRoomIds(roomIds.values());
}

RoomSet RoomEngineImpl::getRoomsByUserIdAndRoomType(qint64 userId, RoomType roomType)
{
    QList<Room> rooms;
    const RoomSet userRooms = getRoomsByUserId(userId);
    for (const Room& room : userRooms.rooms()) {
        if (room.roomType() == roomType)
            rooms.append(room);
    }
    return RoomSet(rooms);
}

QList<qint64> RoomEngineImpl::getRoomIdsByUserIdAndRoomType(qint64 userId, RoomType roomType)
{
    return getRoomsByUserIdAndRoomType(userId, roomType).roomIds().values();
}

RoomSet RoomEngineImpl::getAllRooms()
{
    return m_storage->roomDao()->selectAllRooms();
}

bool RoomEngineImpl::isUserInRoom(qint64 userId, qint64 roomId)
{
    // True when a room with roomId is among the rooms the user has a relation to.
    return !getRoomsByUserId(userId).getByRoomId(roomId).isNull();
}

QList<qint64> RoomEngineImpl::memberIds(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds().values();
}

void RoomEngineImpl::deleteTransferTasks(const QList<qint64>& attachmentIds)
{
    // The upload task engine and the download task engine each remove the tasks of these
    // attachments through their own delete call.
    const FlatSet<qint64> ids(attachmentIds);
    m_engine->attachmentUploadTaskEngine()->deleteAttachmentUploadTasksByAttachmentIds(ids);
    m_engine->attachmentDownloadTaskEngine()->deleteAttachmentDownloadTasksByAttachmentIds(ids);
}

} // namespace engine_impl
