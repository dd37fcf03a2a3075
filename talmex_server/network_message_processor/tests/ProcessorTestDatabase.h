#pragma once

#include "permission_watchers/Permission.h"
#include "permissions/RoomPermissions.h"

#include <QTemporaryDir>

#include <ostream>

class Engine;

inline void PrintTo(const Permission& permission, std::ostream* os)
{
    *os << permission.toString().toStdString();
}

// The ids of the test database.
namespace test_db {
constexpr qint64 kAdmin = 1; // active administrator, in the public room
constexpr qint64 kSuspendedAdmin = 2; // suspended administrator, in no room
constexpr qint64 kMember = 3; // author of the messages, in both rooms
constexpr qint64 kMember2 = 4; // in both rooms
constexpr qint64 kOutsider = 5; // in no room
constexpr qint64 kModerator = 6; // moderator of the public room
constexpr qint64 kPublicRoom = 10;
constexpr qint64 kPrivateRoom = 11;
constexpr qint64 kEmptyRoom = 12; // public, the moderator alone, no messages
constexpr qint64 kOldMessage = 100; // by the member in the public room, created long ago
constexpr qint64 kOldComment = 101; // by the member, a reply to kOldMessage
constexpr qint64 kPrivateMessage = 110; // by the member in the private room
constexpr qint64 kAttachment = 200; // of kOldMessage
constexpr qint64 kPrivateAttachment = 210; // of kPrivateMessage
constexpr qint64 kMissing = 999;
// The password of every user.
inline constexpr char kPassword[] = "secret password";
} // namespace test_db

// A database file on the real storage with its cache and the engine, filled
// with the users, rooms, messages and attachments of test_db. Every user's
// name is "user" followed by its id.
class ProcessorTestDatabase {
public:
    ProcessorTestDatabase();
    ~ProcessorTestDatabase();
    ProcessorTestDatabase(const ProcessorTestDatabase&) = delete;
    ProcessorTestDatabase& operator=(const ProcessorTestDatabase&) = delete;

    Engine* engine() const { return m_engine; }
    const QString& databaseFilePathName() const { return m_databaseFilePathName; }

    // Writes one right of the basic public room permissions.
    void setBasicPublicRoomRight(RoomPermissions::Field right, PermissionState state);
    // A new message by the user in the room, created now, with an id above
    // the others; its id.
    qint64 addFreshMessage(qint64 userId, qint64 roomId, const QString& text);

private:
    QTemporaryDir m_dir;
    QString m_databaseFilePathName;
    Engine* m_engine = nullptr;
    qint64 m_nextFreshMessageId = 500;
};
