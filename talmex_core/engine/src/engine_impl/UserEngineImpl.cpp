/*
 * Creates, updates, looks up and deletes users through the storage DAOs, and emits an engine event
 * after each successful write. In a non-GUI application, storing a user with status
 * DeletionInProgress arms a one-second timer. When it fires, the deletion starts through
 * RetriedWrite and runs only if the user still has that status; resumePendingDeletions re-enters
 * the same path for users found in that status. deleteUser runs a cascade: it gathers the users to
 * notify, then removes the user's sessions, tokens, messages and attachments, private rooms, room
 * relations, picture and finally the user row.
 */
#include "engine_impl/UserEngineImpl.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine/AttachmentUploadTaskEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RetriedWrite.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/UserCreatedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "room/RoomType.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSessionSnapshot.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserSessionSnapshotDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"
#include "user/UserSet.h"
#include "web_api/WebApiAccessTokens.h"

#include <QTimer>

#include <algorithm>

namespace engine_impl {

namespace {

// Time between storing DeletionInProgress and starting the deletion. A status changed back within
// it cancels the deletion, because deleteUserIfStillInDeletion checks the status again.
constexpr int kDeferredDeletionDelayMillis = 1000;

} // namespace

UserEngineImpl::UserEngineImpl(Storage* storage, Engine* engine)
    : UserEngine(engine), m_storage(storage), m_engine(engine)
{
}

qint64 UserEngineImpl::nextUserId()
{
    return m_storage->userDao()->nextUserId();
}

bool UserEngineImpl::createUser(const User& user)
{
    // insertOrReplaceUser would overwrite an existing row, so this check is what refuses a
    // duplicate id. Nothing is written or emitted then.
    if (!getUserByUserId(user.userId()).isNull()) {
        log::critical() << "User already exists with userId=" << user.userId();
        return false;
    }
    m_storage->userDao()->insertOrReplaceUser(user);
    const UserCreatedEngineEvent event(user.userId());
    Q_EMIT engineEvent(event);
    return true;
}

void UserEngineImpl::updateUser(const User& user)
{
    // The stored state is read before the write so it can be compared with the new one for session
    // ending and token revocation, and passed to the event as the old state. An unknown id is
    // logged and nothing is written.
    const User oldUser = getUserByUserId(user.userId());
    if (oldUser.isNull()) {
        log::critical() << EngineUtil::userNotFoundText(user.userId());
        return;
    }
    m_storage->userDao()->insertOrReplaceUser(user);
    // In the same commit as the change: a restart right after it must not
    // bring the user's sessions back.
    if (User::endsSessions(oldUser, user))
        deleteUserSessionSnapshots(user.userId());
    // A token was given for the credentials of its time: a new password or
    // name (a reset by an administrator too) takes it back, in the same
    // commit.
    if (user.userName() != oldUser.userName() || user.passwordHash() != oldUser.passwordHash())
        revokeWebApiAccessTokens(user.userId());
    const UserUpdatedEngineEvent event(user, oldUser);
    Q_EMIT engineEvent(event);

    // Each update that stores DeletionInProgress arms another timer. A later run for a user
    // already deleted stops at the null check in deleteUserIfStillInDeletion. With this as the
    // context object, the timer's functor is not called once the engine object is destroyed.
    if (EngineUtil::isNotGuiApplication() && user.status() == UserStatus::DeletionInProgress) {
        const qint64 userId = user.userId();
        QTimer::singleShot(kDeferredDeletionDelayMillis, Qt::PreciseTimer, this,
                           [this, userId] { onDeletionTimeout(userId); });
    }
}

void UserEngineImpl::onDeletionTimeout(qint64 userId)
{
    // Answered as done when the status was stored: a deletion that a lock or
    // a full disk fails is run again until it is committed.
    RetriedWrite::start(m_engine, this, QStringLiteral("deletion of userId=%1").arg(userId),
                        [this, userId] { deleteUserIfStillInDeletion(userId); });
}

void UserEngineImpl::deleteUserIfStillInDeletion(qint64 userId)
{
    // A status reverted within the delay keeps the user.
    const User user = getUserByUserId(userId);
    // An earlier timer for the same id may already have deleted the user, so a missing user ends
    // the run quietly instead of logging a critical error.
    if (user.isNull()) {
        log::debug() << "Deferred deletion dropped, the user is gone:" << userId;
        return;
    }
    if (user.status() != UserStatus::DeletionInProgress) {
        log::debug() << "Deferred deletion dropped, the status changed:" << user.toString();
        return;
    }
    m_engine->userEngine()->deleteUser(userId);
}

void UserEngineImpl::resumePendingDeletions()
{
    // Only reads here (tried again when they fail); the deletions run from
    // the next pass on, each tried again on its own.
    RetriedWrite::start(m_engine, this, QStringLiteral("look-up of users left in deletion"), [this] {
        // The users are collected inside the retried block, so a failed read of all users is tried
        // again as a whole.
        QList<qint64> userIds;
        const UserSet users = getAllUsers();
        for (const User& user : users.users()) {
            if (user.status() == UserStatus::DeletionInProgress) {
                log::debug() << "Resuming the deletion of a user:" << user.toString();
                userIds.append(user.userId());
            }
        }
        // A zero delay queues the deletions to start after this read returns, without the
        // one-second wait used by updateUser. The ids are captured by value so the list outlives
        // this block.
        QTimer::singleShot(0, this, [this, userIds] {
            for (qint64 userId : userIds)
                onDeletionTimeout(userId);
        });
    });
}

void UserEngineImpl::deleteUser(qint64 userId)
{
    const User user = getUserByUserId(userId);
    // An unknown id is logged; nothing is deleted and no event is emitted.
    if (user.isNull()) {
        log::critical() << EngineUtil::userNotFoundText(userId);
        return;
    }
    log::debug() << "Starting to delete a user:" << user.toString();

    // Collected before the room relations are removed further down. After that removal the rooms
    // this user shared with others could no longer be found.
    const QList<qint64> usersToNotify = getRelatedUserIds(userId);
    // The snapshots refer to the user row; they go first so that nothing
    // later in the cascade can be refused because of them.
    deleteUserSessionSnapshots(userId);
    revokeWebApiAccessTokens(userId);
    // The returned attachment ids go into the deletion event so listeners can drop those
    // attachments too.
    const QList<qint64> deletedAttachmentIds = deleteTextMessagesOfUser(userId);
    // Each private room of the user is deleted as a whole, through the room engine.
    for (qint64 roomId : m_engine->roomEngine()->getRoomIdsByUserIdAndRoomType(userId, RoomType::Private))
        m_engine->roomEngine()->deleteRoom(roomId);
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelationsByUserId(userId);
    m_engine->userPictureEngine()->deleteUserPicture(userId);

    UserDao* userDao = m_storage->userDao();
    userDao->deleteUserByUserId(userId);
    // The row is read back to confirm the deletion. If it is still there the failure is logged and
    // no event is emitted, although the earlier steps of the cascade have already run.
    if (!userDao->selectUserByUserId(userId).isNull()) {
        log::critical() << "Cannot delete user:" << user.toString();
        return;
    }
    log::debug() << "User deleted successfully:" << user.toString();
    const UserDeletedEngineEvent event(userId, deletedAttachmentIds, usersToNotify);
    Q_EMIT engineEvent(event);
}

void UserEngineImpl::deleteUserSessionSnapshots(qint64 userId)
{
    // Every snapshot is read and filtered here by user id. Each match is deleted through the
    // snapshot engine rather than directly through the DAO.
    const QList<UserSessionSnapshot> snapshots = m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots();
    for (const UserSessionSnapshot& snapshot : snapshots) {
        if (snapshot.userId() == userId)
            m_engine->userSessionSnapshotEngine()->deleteUserSessionSnapshot(snapshot.userSessionId());
    }
}

void UserEngineImpl::revokeWebApiAccessTokens(qint64 userId)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    const WebApiAccessTokens tokens = properties->getWebApiAccessTokens();
    // A user holding no token leaves the stored set untouched, with no write.
    if (!tokens.userIdToTokenMap().contains(userId))
        return;
    // The set is rebuilt from every token of other users and stored back whole.
    WebApiAccessTokens kept;
    for (const WebApiAccessToken& token : tokens.userIdToTokenMap()) {
        if (token.userId() != userId)
            kept.insert(token);
    }
    properties->setWebApiAccessTokens(kept);
}

QList<qint64> UserEngineImpl::deleteTextMessagesOfUser(qint64 userId)
{
    TextMessageDao* textMessageDao = m_storage->textMessageDao();
    AttachmentDao* attachmentDao = m_storage->attachmentDao();

    // Other users' comments under the user's top-level messages.
    const FlatSet<qint64> ownIds = textMessageDao->selectTextMessageIdsByUserId(userId);
    QMap<qint64, DiscussionChart> chartByRoomId;
    QList<qint64> foreignCommentIds;
    for (const TextMessage& textMessage : textMessageDao->selectTextMessagesByTextMessageIds(ownIds.values())) {
        if (textMessage.isInDiscussion())
            continue;
        // Each room's discussion chart is read once and reused for every top-level message in that
        // room.
        auto chart = chartByRoomId.find(textMessage.roomId());
        if (chart == chartByRoomId.end())
            chart = chartByRoomId.insert(textMessage.roomId(),
                                         textMessageDao->selectDiscussionChartByRoomId(textMessage.roomId()));
        // Example: the user's top-level message 10 has replies 11 (the user's own) and 12 (another
        // user's). Only 12 is added here, since 11 goes with deleteTextMessagesByUserId.
        for (qint64 commentId : chart->replyTextMessageIds(textMessage.textMessageId())) {
            if (!ownIds.contains(commentId))
                foreignCommentIds.append(commentId);
        }
    }
    std::sort(foreignCommentIds.begin(), foreignCommentIds.end());

    // The set merges the user's own attachments with those on foreign comments, so an id met twice
    // is deleted and reported once.
    FlatSet<qint64> attachmentIds = attachmentDao->selectAttachmentIdsByUserId(userId);
    for (qint64 commentId : foreignCommentIds) {
        for (qint64 attachmentId : attachmentDao->selectAttachmentsByTextMessageId(commentId).attachmentIds())
            attachmentIds.insert(attachmentId);
    }
    // Upload and download tasks for these attachments are removed before the attachment rows
    // themselves.
    m_engine->attachmentUploadTaskEngine()->deleteAttachmentUploadTasksByAttachmentIds(attachmentIds);
    m_engine->attachmentDownloadTaskEngine()->deleteAttachmentDownloadTasksByAttachmentIds(attachmentIds);
    for (qint64 commentId : foreignCommentIds)
        attachmentDao->deleteAttachmentsByTextMessageId(commentId);
    attachmentDao->deleteAttachmentsByUserId(userId);
    // The foreign comments are deleted before the user's own messages.
    for (qint64 commentId : foreignCommentIds)
        textMessageDao->deleteTextMessageByTextMessageId(commentId);
    textMessageDao->deleteTextMessagesByUserId(userId);
    return attachmentIds.values();
}

UserSet UserEngineImpl::getAllUsers()
{
    return m_storage->userDao()->selectAllUsers();
}

User UserEngineImpl::getUserByUserId(qint64 userId)
{
    return m_storage->userDao()->selectUserByUserId(userId);
}

User UserEngineImpl::getUserByUserName(const QString& userName)
{
    return m_storage->userDao()->selectUserByUserName(userName);
}

User UserEngineImpl::getUserByEmailAddress(const QString& emailAddress)
{
    // Another spelling of a held mailbox (its domain in Unicode or in ASCII,
    // other letter cases, fullwidth letters) is that mailbox.
    return m_storage->userDao()->selectUserByEmailAddress(emailAddress);
}

UserSet UserEngineImpl::getUsersByUserIds(const QList<qint64>& userIds)
{
    // Reads every user and filters in memory, so the cost grows with the total number of users,
    // not with the length of userIds.
    return m_storage->userDao()->selectAllUsers().filterByUserIds(userIds);
}

UserSet UserEngineImpl::getUsersByRoomId(qint64 roomId)
{
    return getUsersByUserIds(getUserIdsByRoomId(roomId));
}

QList<qint64> UserEngineImpl::getUserIdsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds().values();
}

QList<qint64> UserEngineImpl::getRelatedUserIds(qint64 userId)
{
    // Administrators plus everyone sharing a room with the user. An administrator who also shares
    // a room appears once, since the set merges duplicates.
    FlatSet<qint64> userIds = m_storage->userDao()->selectUsersByIsAdmin(true).userIds();
    for (qint64 id : m_storage->userToRoomRelationDao()->selectUserIdsSharingRoomWithUser(userId))
        userIds.insert(id);
    return userIds.values();
}

} // namespace engine_impl
