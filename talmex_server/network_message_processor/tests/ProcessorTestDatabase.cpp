/*
 * Builds a fresh database file in a temporary directory through the real storage, cache and
 * engine, and fills it with the users, rooms, messages and attachments whose ids test_db fixes.
 * Each helper in the anonymous namespace writes one entity with creation and modification times of
 * 1000, so the fixture's content is older than anything a test creates with the current time. The
 * engine is owned by the object and deleted in its destructor, before the member directory that
 * holds the file is removed.
 */
#include "ProcessorTestDatabase.h"

#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

void addTestDbUser(Engine* engine, qint64 userId, UserStatus status, bool isAdmin)
{
    // Names follow the same "user" plus id pattern as ProcessorServerFixture::userName, so a test
    // can log in knowing only the id.
    const QString name = QStringLiteral("user%1").arg(userId);
    // Only the hash is stored; tests log in with the plain test_db::kPassword.
    engine->userEngine()->createUser(User(userId, name, User::hashPassword(QString::fromLatin1(test_db::kPassword)),
                                          status, isAdmin, UserProperties(), 1000, 1000));
}

void addTestDbRoom(Engine* engine, qint64 roomId, RoomType type, const QList<qint64>& memberIds, qint64 moderatorId)
{
    QList<UserToRoomRelation> relations;
    for (const qint64 userId : memberIds) {
        UserToRoomRelationProperties properties;
        // A moderatorId of -1, as the private room gets, matches no user, so that room has no
        // moderator.
        properties.m_isModerator = userId == moderatorId;
        relations.append(UserToRoomRelation(userId, roomId, properties));
    }
    engine->roomEngine()->createRoom(Room(roomId, type, QStringLiteral("room%1").arg(roomId), RoomProperties(), 1000,
                                          1000),
                                     UserToRoomRelationSet(relations));
}

void addTestDbMessage(Engine* engine, qint64 textMessageId, qint64 roomId, qint64 parentId)
{
    // Every fixture message has kMember as its author, is plain text, and has times of 1000.
    engine->textMessageEngine()->createTextMessage(
        TextMessage(textMessageId, test_db::kMember, roomId, parentId, TextMessageType::Regular,
                    TextMarkupType::TextPlain, QStringLiteral("text %1").arg(textMessageId), TextMessageProperties(),
                    1000, 1000));
}

void addTestDbAttachment(Engine* engine, qint64 attachmentId, qint64 textMessageId, qint64 roomId)
{
    // Attachments start in the Initial state with a size of 10 and no extra data.
    engine->attachmentEngine()->createAttachment(Attachment(attachmentId, textMessageId, roomId,
                                                            AttachmentState::Initial,
                                                            QStringLiteral("file%1.txt").arg(attachmentId), 10,
                                                            QByteArray(), AttachmentProperties(), 1000, 1000));
}

} // namespace

ProcessorTestDatabase::ProcessorTestDatabase()
{
    using namespace test_db;
    // An invalid directory is reported but does not stop the constructor, since EXPECT_TRUE does
    // not return.
    EXPECT_TRUE(m_dir.isValid());
    m_databaseFilePathName = m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"));
    // The storage and cache built here belong to the engine, and all of them go away when the
    // destructor deletes it.
    m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(new storage_impl::StorageImpl(m_databaseFilePathName)),
                                           nullptr);
    addTestDbUser(m_engine, kAdmin, UserStatus::Active, true);
    addTestDbUser(m_engine, kSuspendedAdmin, UserStatus::Suspended, true);
    addTestDbUser(m_engine, kMember, UserStatus::Active, false);
    addTestDbUser(m_engine, kMember2, UserStatus::Active, false);
    addTestDbUser(m_engine, kOutsider, UserStatus::Active, false);
    addTestDbUser(m_engine, kModerator, UserStatus::Active, false);
    // The users above took their ids by hand: new users get ids after them.
    while (m_engine->userEngine()->nextUserId() < kModerator) {
    }
    // kModerator moderates the public room; kAdmin is a plain member there, and kOutsider is left
    // out.
    addTestDbRoom(m_engine, kPublicRoom, RoomType::Public, {kAdmin, kMember, kMember2, kModerator}, kModerator);
    addTestDbRoom(m_engine, kPrivateRoom, RoomType::Private, {kMember, kMember2}, -1);
    addTestDbRoom(m_engine, kEmptyRoom, RoomType::Public, {kModerator}, kModerator);
    addTestDbMessage(m_engine, kOldMessage, kPublicRoom, 0);
    // The parent kOldMessage makes this a reply; the other messages pass 0 as their parent.
    addTestDbMessage(m_engine, kOldComment, kPublicRoom, kOldMessage);
    addTestDbMessage(m_engine, kPrivateMessage, kPrivateRoom, 0);
    addTestDbAttachment(m_engine, kAttachment, kOldMessage, kPublicRoom);
    addTestDbAttachment(m_engine, kPrivateAttachment, kPrivateMessage, kPrivateRoom);
}

ProcessorTestDatabase::~ProcessorTestDatabase()
{
    // The destructor body runs before m_dir is destroyed, so the engine is deleted while its
    // database file still exists.
    delete m_engine;
}

void ProcessorTestDatabase::setBasicPublicRoomRight(RoomPermissions::Field right, PermissionState state)
{
    RoomPermissions permissions = m_engine->serverPropertyEngine()->getBasicPublicRoomPermissions();
    // right points to one member of RoomPermissions, so only that field changes; every other right
    // is written back as it was read.
    permissions.*right = state;
    m_engine->serverPropertyEngine()->setBasicPublicRoomPermissions(permissions);
}

qint64 ProcessorTestDatabase::addFreshMessage(qint64 userId, qint64 roomId, const QString& text)
{
    // Above every fixture id, so that it is the newest message of its room.
    const qint64 textMessageId = m_nextFreshMessageId++;
    // The current time, far above the fixture's 1000, also makes this message the newest of its
    // room by time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_engine->textMessageEngine()->createTextMessage(TextMessage(textMessageId, userId, roomId, 0,
                                                                 TextMessageType::Regular, TextMarkupType::TextPlain,
                                                                 text, TextMessageProperties(), now, now));
    return textMessageId;
}
