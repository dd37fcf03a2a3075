/*
 * Builds the on-disk database behind the permission tests and the helpers that change it.
 * fillFixtureDatabase writes users, rooms, memberships, messages and attachments through the
 * engine once, into a template file. Each FixtureDatabase then copies that file into its own
 * temporary directory and opens a new engine over it, so changes in one test stay out of the
 * others. Every setter reads the stored record through the engine, changes one field, often
 * through a pointer to member, and writes the whole record back. expectCases runs the watcher
 * tables against these databases.
 */
#include "PermissionFixture.h"

#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_impl/EngineImpl.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The name serves as both the user name and the nickname, and the password hash is empty. The
// creation and modification times are both fixed at 1000.
void addFixtureUser(Engine* engine, qint64 userId, const char* name, UserStatus status, bool isAdmin)
{
    UserProperties properties;
    properties.m_nickname = QString::fromLatin1(name);
    engine->userEngine()->createUser(
        User(userId, QString::fromLatin1(name), QString(), status, isAdmin, properties, 1000, 1000));
}

// The room and all its memberships are created in one call. Each id in memberIds becomes a member,
// and only the one equal to moderatorId is made a moderator. Fixture user ids are positive, so -1
// makes no one a moderator.
void addFixtureRoom(Engine* engine, qint64 roomId, RoomType type, const QString& name,
                    const RoomProperties& properties, const QList<qint64>& memberIds, qint64 moderatorId)
{
    QList<UserToRoomRelation> relations;
    for (qint64 userId : memberIds) {
        UserToRoomRelationProperties relationProperties;
        relationProperties.m_isModerator = userId == moderatorId;
        relations.append(UserToRoomRelation(userId, roomId, relationProperties));
    }
    engine->roomEngine()->createRoom(Room(roomId, type, name, properties, 1000, 1000), UserToRoomRelationSet(relations));
}

// A parentId of 0 puts the message in the main thread. Any other value is the message whose
// discussion it joins; for example, kComment passes kMessage. The text is "text " followed by the
// id, and assignees is stored as the issue's assignees.
void addFixtureMessage(Engine* engine, qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId,
                       TextMessageType type, const QList<qint64>& assignees = {})
{
    TextMessageProperties properties;
    properties.m_issueAssignees = assignees;
    engine->textMessageEngine()->createTextMessage(TextMessage(textMessageId, userId, roomId, parentId, type,
                                                               TextMarkupType::TextPlain,
                                                               QStringLiteral("text %1").arg(textMessageId),
                                                               properties, 1000, 1000));
}

// Each attachment starts in the Initial state, is named "file<id>.txt", has a size of 10 and empty
// bytes.
void addFixtureAttachment(Engine* engine, qint64 attachmentId, qint64 textMessageId, qint64 roomId)
{
    engine->attachmentEngine()->createAttachment(Attachment(attachmentId, textMessageId, roomId,
                                                            AttachmentState::Initial,
                                                            QStringLiteral("file%1.txt").arg(attachmentId), 10,
                                                            QByteArray(), AttachmentProperties(), 1000, 1000));
}

// Takes the set by value, changes one field through the pointer to member, and returns the copy.
// This serves both GlobalPermissions and RoomPermissions, because each Field points to a
// PermissionState member.
template <typename Set>
Set withRight(Set set, PermissionState Set::*right, PermissionState state)
{
    set.*right = state;
    return set;
}

} // namespace

namespace {

// The same file name is used for the template and for each test's copy.
const QString kFixtureDatabaseName = QStringLiteral("talmex_server_database_v9.db");

// Stacks storage, cache and engine over one file. The caller owns the returned engine and must
// delete it.
Engine* openFixtureEngine(const QString& databaseFilePathName)
{
    auto* storage = new storage_impl::StorageImpl(databaseFilePathName);
    return new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
}

// Creation follows the references: users first, then rooms with their memberships, then messages
// in those rooms, then attachments of those messages.
void fillFixtureDatabase(Engine* engine)
{
    using namespace fixture;
    addFixtureUser(engine, kAdmin, "admin", UserStatus::Active, true);
    addFixtureUser(engine, kSuspendedAdmin, "suspended", UserStatus::Suspended, true);
    addFixtureUser(engine, kMember, "member", UserStatus::Active, false);
    addFixtureUser(engine, kModerator, "moderator", UserStatus::Active, false);
    addFixtureUser(engine, kOutsider, "outsider", UserStatus::Active, false);
    addFixtureUser(engine, kMember2, "member2", UserStatus::Active, false);
    addFixtureUser(engine, kLeaving, "leaving", UserStatus::DeletionInProgress, false);

    addFixtureRoom(engine, kPublicRoom, RoomType::Public, QStringLiteral("Public"), RoomProperties(),
                   {kAdmin, kSuspendedAdmin, kMember, kModerator, kMember2}, kModerator);
    // The private room has no name and no moderator.
    addFixtureRoom(engine, kPrivateRoom, RoomType::Private, QString(), RoomProperties(), {kMember, kMember2}, -1);
    RoomProperties open;
    open.m_canUserSelfAddToThisRoom = true;
    // The open room lets users add themselves and starts with kModerator as its only member.
    addFixtureRoom(engine, kOpenRoom, RoomType::Public, QStringLiteral("Open"), open, {kModerator}, kModerator);

    addFixtureMessage(engine, kMessage, kMember, kPublicRoom, 0, TextMessageType::Regular);
    addFixtureMessage(engine, kComment, kMember, kPublicRoom, kMessage, TextMessageType::Regular);
    // kIssue is assigned to kMember2, which is why kMember2 counts as its assignee in the watcher
    // tests.
    addFixtureMessage(engine, kIssue, kModerator, kPublicRoom, 0, TextMessageType::Issue, {kMember2});
    addFixtureMessage(engine, kPrivateMessage, kMember, kPrivateRoom, 0, TextMessageType::Regular);

    addFixtureAttachment(engine, kAttachment, kMessage, kPublicRoom);
    addFixtureAttachment(engine, kCommentAttachment, kComment, kPublicRoom);
    addFixtureAttachment(engine, kPrivateAttachment, kPrivateMessage, kPrivateRoom);
}

// The fixture database is built once per process and copied for each
// fixture: creating the schema costs far more than copying the file.
const QString& fixtureTemplateFilePathName()
{
    // A function-local static lives until the process ends, so the template file outlives every
    // FixtureDatabase that copies it.
    static QTemporaryDir templateDir;
    // The lambda runs only on the first call. Later calls return the stored path without
    // rebuilding.
    static const QString filePathName = [] {
        const QString path = templateDir.filePath(kFixtureDatabaseName);
        Engine* engine = openFixtureEngine(path);
        fillFixtureDatabase(engine);
        // The engine is deleted before the path is returned, so no copy is made while the
        // template's engine is still open.
        delete engine;
        return path;
    }();
    return filePathName;
}

} // namespace

FixtureDatabase::FixtureDatabase()
{
    // EXPECT does not stop construction. If the directory or the copy fails, the failure is
    // recorded and the engine is still opened on the path.
    EXPECT_TRUE(m_dir.isValid());
    const QString path = m_dir.filePath(kFixtureDatabaseName);
    EXPECT_TRUE(QFile::copy(fixtureTemplateFilePathName(), path));
    m_engine = openFixtureEngine(path);
}

FixtureDatabase::~FixtureDatabase()
{
    // Members are destroyed after this body runs, so the engine is deleted before m_dir removes
    // its file.
    delete m_engine;
}

void FixtureDatabase::setBasicGlobalRight(GlobalPermissions::Field right, PermissionState state)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    properties->setBasicGlobalPermissions(withRight(properties->getBasicGlobalPermissions(), right, state));
}

void FixtureDatabase::setBasicPublicRoomRight(RoomPermissions::Field right, PermissionState state)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    // Read-modify-write of the whole basic public-room set. Other rights set earlier in the same
    // test are kept.
    properties->setBasicPublicRoomPermissions(withRight(properties->getBasicPublicRoomPermissions(), right, state));
}

void FixtureDatabase::setBasicPrivateRoomRight(RoomPermissions::Field right, PermissionState state)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    properties->setBasicPrivateRoomPermissions(withRight(properties->getBasicPrivateRoomPermissions(), right, state));
}

// Changes only the room's own permission set and keeps its id, type, name and creation time. Each
// call increases the last-modified time by one.
void FixtureDatabase::setRoomRight(qint64 roomId, RoomPermissions::Field right, PermissionState state)
{
    const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
    RoomProperties properties = room.properties();
    properties.m_specificRoomPermissions.*right = state;
    m_engine->roomEngine()->updateRoom(Room(room.roomId(), room.roomType(), room.roomName(), properties,
                                            room.createdUtcMillis(), room.lastModifiedUtcMillis() + 1));
}

void FixtureDatabase::setRoomSelfAddAndRemove(qint64 roomId, bool canSelfAdd, bool canSelfRemove)
{
    const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
    RoomProperties properties = room.properties();
    properties.m_canUserSelfAddToThisRoom = canSelfAdd;
    properties.m_canUserSelfRemoveFromThisRoom = canSelfRemove;
    m_engine->roomEngine()->updateRoom(Room(room.roomId(), room.roomType(), room.roomName(), properties,
                                            room.createdUtcMillis(), room.lastModifiedUtcMillis() + 1));
}

// Reads the stored membership, lets the caller edit its properties and writes it back. The
// moderator flag and personal rights therefore survive each other's changes.
void FixtureDatabase::changeMembership(qint64 userId, qint64 roomId,
                                       const std::function<void(UserToRoomRelationProperties&)>& change)
{
    UserToRoomRelationProperties properties =
        m_engine->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId).properties();
    change(properties);
    m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(userId, roomId, properties));
}

void FixtureDatabase::setPersonalRoomRight(qint64 userId, qint64 roomId, RoomPermissions::Field right,
                                           PermissionState state)
{
    changeMembership(userId, roomId,
                     [&](UserToRoomRelationProperties& properties) { properties.m_personalRoomPermissions.*right = state; });
}

void FixtureDatabase::setModerator(qint64 userId, qint64 roomId, bool isModerator)
{
    changeMembership(userId, roomId,
                     [&](UserToRoomRelationProperties& properties) { properties.m_isModerator = isModerator; });
}

// Copies every stored field of the user except the properties the caller edits. Like the room
// setters, it increases the last-modified time by one.
void FixtureDatabase::changeUserProperties(qint64 userId, const std::function<void(UserProperties&)>& change)
{
    const User user = m_engine->userEngine()->getUserByUserId(userId);
    UserProperties properties = user.properties();
    change(properties);
    m_engine->userEngine()->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(),
                                            user.isAdmin(), properties, user.createdUtcMillis(),
                                            user.lastModifiedUtcMillis() + 1));
}

void FixtureDatabase::setPersonalGlobalRight(qint64 userId, GlobalPermissions::Field right, PermissionState state)
{
    changeUserProperties(userId, [&](UserProperties& properties) { properties.m_personalGlobalPermissions.*right = state; });
}

void FixtureDatabase::setForcedToChangePassword(qint64 userId)
{
    changeUserProperties(userId, [](UserProperties& properties) { properties.m_isUserForcedToChangeItsPassword = true; });
}

void FixtureDatabase::addMember(qint64 userId, qint64 roomId)
{
    // A member added this way gets default properties and is not a moderator.
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
}

void FixtureDatabase::removeMember(qint64 userId, qint64 roomId)
{
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(userId, roomId);
}

// The shared database is made lazily, on the first row without an arrange step, and lives for the
// whole table. Arranged rows get their own copy, which is freed at the end of the iteration. For
// example, UpdateTextMessage has ten rows, three of them arranged, so it opens four databases.
void expectCases(const std::vector<WatcherCase>& cases)
{
    std::unique_ptr<FixtureDatabase> shared;
    for (const WatcherCase& c : cases) {
        std::unique_ptr<FixtureDatabase> own;
        FixtureDatabase* database = nullptr;
        if (c.arrange) {
            own = std::make_unique<FixtureDatabase>();
            c.arrange(*own);
            database = own.get();
        } else {
            if (!shared)
                shared = std::make_unique<FixtureDatabase>();
            database = shared.get();
        }
        // The factory receives the row's requester and this row's engine, so a row's watcher never
        // sees another row's arranged database.
        const std::unique_ptr<PermissionWatcher> watcher = c.watcher(c.requesterUserId, database->engine());
        EXPECT_EQ(watcher->permission(), c.expected) << c.what;
        // The clone is owned here and must give the same answer, with " (clone)" added to any
        // failure message to tell the two apart.
        const std::unique_ptr<PermissionWatcher> copy(watcher->clone(nullptr));
        EXPECT_EQ(copy->permission(), c.expected) << c.what << " (clone)";
    }
}
