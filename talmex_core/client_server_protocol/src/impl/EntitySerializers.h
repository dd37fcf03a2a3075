#pragma once

#include <QByteArray>
#include <QList>

class Room;
class RoomSet;
class TalmexServerHealth;
class User;
class UserPicture;
class UserSessionInfo;

namespace client_server_protocol {

class UserToImport;

// The server health record: fifteen values, always written in full.
class ServerHealthSerializer {
public:
    static QByteArray toByteArray(const TalmexServerHealth& health);
    static bool fromByteArray(const QByteArray& bytes, TalmexServerHealth* out);
};

} // namespace client_server_protocol

// Byte forms of entities inside protocol messages. A null record travels as
// empty bytes; a list as one ByteArray per record. Readers return false after
// a critical record (none for users to import) and leave their output.
namespace client_server_protocol_impl {

using UserSessionInfoList = QList<UserSessionInfo>;

class UserSessionInfoSerializer {
public:
    static QByteArray toByteArray(const UserSessionInfo& info);
    static QByteArray toByteArray(const UserSessionInfoList& infos);
    static bool fromByteArray(const QByteArray& bytes, UserSessionInfo* out);
    static bool fromByteArray(const QByteArray& bytes, UserSessionInfoList* out);
};

class UserToImportSerializer {
public:
    using UserToImport = client_server_protocol::UserToImport;
    static QByteArray toByteArray(const UserToImport& user);
    static QByteArray toByteArray(const QList<UserToImport>& users);
    static bool fromByteArray(const QByteArray& bytes, UserToImport* out);
    static bool fromByteArray(const QByteArray& bytes, QList<UserToImport>* out);
};

// Writes the password hash as the User holds it: callers clear it first.
class UserSerializer {
public:
    static QByteArray toByteArray(const User& user);
    static QByteArray toByteArray(const QList<User>& users);
    static bool fromByteArray(const QByteArray& bytes, User* out);
    static bool fromByteArray(const QByteArray& bytes, QList<User>* out);
};

class RoomSerializer {
public:
    static QByteArray toByteArray(const Room& room);
    static QByteArray toByteArray(const RoomSet& rooms);
    static bool fromByteArray(const QByteArray& bytes, Room* out);
    static bool fromByteArray(const QByteArray& bytes, RoomSet* out);
};

class UserPictureSerializer {
public:
    static QByteArray toByteArray(const UserPicture& picture);
    static bool fromByteArray(const QByteArray& bytes, UserPicture* out);
};

} // namespace client_server_protocol_impl
