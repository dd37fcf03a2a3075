#pragma once

#include "permission_watchers/Permission.h"
#include "permission_watchers/PermissionWatcher.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class Engine;
class UserProperties;
class UserToRoomRelationProperties;

inline void PrintTo(const Permission& permission, std::ostream* os)
{
    *os << permission.toString().toStdString();
}

// The ids of the fixture database.
namespace fixture {
// Users.
constexpr qint64 kAdmin = 1; // active administrator, member of the public room
constexpr qint64 kSuspendedAdmin = 2; // suspended administrator, member of the public room
constexpr qint64 kMember = 3; // author of the messages, in the public and the private room
constexpr qint64 kModerator = 4; // moderator of the public room and of the open room
constexpr qint64 kOutsider = 5; // in no room
constexpr qint64 kMember2 = 6; // in the public and the private room, assignee of the issue
constexpr qint64 kLeaving = 7; // status DeletionInProgress, in no room
// Rooms.
constexpr qint64 kPublicRoom = 10; // admin, suspended admin, member, moderator, member 2
constexpr qint64 kPrivateRoom = 11; // member and member 2
constexpr qint64 kOpenRoom = 12; // public, only the moderator, users may add themselves
// Text messages.
constexpr qint64 kMessage = 100; // by the member in the public room's main thread
constexpr qint64 kComment = 101; // by the member in the discussion of kMessage
constexpr qint64 kIssue = 102; // an issue by the moderator in the public room, assigned to member 2
constexpr qint64 kPrivateMessage = 110; // by the member in the private room
// Attachments.
constexpr qint64 kAttachment = 200; // of kMessage
constexpr qint64 kCommentAttachment = 201; // of kComment
constexpr qint64 kPrivateAttachment = 210; // of kPrivateMessage
// Ids of nothing.
constexpr qint64 kMissing = 999;
} // namespace fixture

// One database on the real storage, its cache and the engine, with the users,
// rooms, messages and attachments named in the fixture namespace. The basic
// permissions are the defaults (all Granted) until a test changes them.
class FixtureDatabase {
public:
    FixtureDatabase();
    ~FixtureDatabase();
    FixtureDatabase(const FixtureDatabase&) = delete;
    FixtureDatabase& operator=(const FixtureDatabase&) = delete;

    Engine* engine() const { return m_engine; }

    // Each reads the current setting, changes one right and writes it back
    // through the engine.
    void setBasicGlobalRight(GlobalPermissions::Field right, PermissionState state);
    void setBasicPublicRoomRight(RoomPermissions::Field right, PermissionState state);
    void setBasicPrivateRoomRight(RoomPermissions::Field right, PermissionState state);
    void setRoomRight(qint64 roomId, RoomPermissions::Field right, PermissionState state);
    void setPersonalRoomRight(qint64 userId, qint64 roomId, RoomPermissions::Field right, PermissionState state);
    void setPersonalGlobalRight(qint64 userId, GlobalPermissions::Field right, PermissionState state);
    void setModerator(qint64 userId, qint64 roomId, bool isModerator);
    void setRoomSelfAddAndRemove(qint64 roomId, bool canSelfAdd, bool canSelfRemove);
    void setForcedToChangePassword(qint64 userId);
    void addMember(qint64 userId, qint64 roomId);
    void removeMember(qint64 userId, qint64 roomId);

private:
    void changeUserProperties(qint64 userId, const std::function<void(UserProperties&)>& change);
    void changeMembership(qint64 userId, qint64 roomId,
                          const std::function<void(UserToRoomRelationProperties&)>& change);

    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
};

using WatcherFactory = std::function<std::unique_ptr<PermissionWatcher>(qint64 requesterUserId, Engine* engine)>;

// A factory of the watcher from its own parameters.
template <typename Watcher, typename... Args>
WatcherFactory watcherOf(Args... args)
{
    return [=](qint64 requesterUserId, Engine* engine) -> std::unique_ptr<PermissionWatcher> {
        return std::make_unique<Watcher>(args..., requesterUserId, engine, nullptr);
    };
}

// One row of a watcher's table: who asks, what, after which change of the
// fixture (none: the shared fixture), and the answer expected.
struct WatcherCase {
    const char* what;
    qint64 requesterUserId;
    WatcherFactory watcher;
    Permission expected;
    std::function<void(FixtureDatabase&)> arrange = {};
};

// Runs every row: each watcher and its clone must give the expected answer.
// Rows with an arrange step get a fresh database of their own.
void expectCases(const std::vector<WatcherCase>& cases);

inline Permission granted()
{
    return Permission::granted();
}

inline Permission denied(const QString& reason = QString())
{
    return Permission::denied(reason);
}
