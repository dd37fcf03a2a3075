/*
 * Writes server health, user sessions, users to import, users, rooms and user pictures as ArgList
 * bytes, and reads them back. Each writer appends fields in a fixed order, and its reader must
 * take the same fields with the same types in that order, so adding or moving a field means
 * changing both. Single records are read through readRecord with a lambda that pulls fields from
 * an ArgReader and returns a default record when any read fails. Lists go through writeRecordList
 * and readRecordList, which call the single-record functions. Server health instead reads fifteen
 * values by index with typed getters.
 */
#include "impl/EntitySerializers.h"

#include "health/TalmexServerHealth.h"
#include "impl/RecordListCodec.h"
#include "impl/UserToImport.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "session/UserSessionInfo.h"
#include "user/User.h"
#include "user/UserPicture.h"

namespace client_server_protocol {

QByteArray ServerHealthSerializer::toByteArray(const TalmexServerHealth& health)
{
    ArgList args;
    // fromByteArray expects values 0–7 as Int64, 8–10 (the CPU percentages) as Double and 11–14
    // (the byte rates) as Int32. This append order and the getters' return types therefore fix the
    // wire layout.
    args.append(health.serverUptimeInMillis());
    args.append(health.samplingTimestampInMillis());
    args.append(health.totalDiskSpaceInBytes());
    args.append(health.diskSpaceUsedByDatabaseInBytes());
    args.append(health.diskSpaceUsedByAttachmentsInBytes());
    args.append(health.totalRamInBytes());
    args.append(health.freeRamInBytes());
    args.append(health.ramUsedByCurrentProcessInBytes());
    args.append(health.totalCpuUsageInPercents());
    args.append(health.cpuUsageByCurrentProcessInPercents());
    args.append(health.cpuUsageByMainThreadInPercents());
    args.append(health.tcpDataInputInBytesPerSecond());
    args.append(health.tcpDataOutputInBytesPerSecond());
    args.append(health.udpDataInputInBytesPerSecond());
    args.append(health.udpDataOutputInBytesPerSecond());
    return args.toByteArray();
}

bool ServerHealthSerializer::fromByteArray(const QByteArray& bytes, TalmexServerHealth* out)
{
    ArgList args;
    if (!ArgList::fromByteArray(bytes, &args)) {
        qCritical() << "Cannot create args";
        return false;
    }
    // The arrays start at zero, and `ok && ...` skips every getter after the first failure. If
    // value 9 is not a double, no Int32 is read at all. The size of args is never checked, so a
    // list with more than fifteen values still reads.
    qint64 int64Values[8] = {};
    double doubleValues[3] = {};
    qint32 int32Values[4] = {};
    bool ok = true;
    for (int i = 0; i < 8; ++i)
        ok = ok && args.getInt64(i, &int64Values[i]);
    for (int i = 0; i < 3; ++i)
        ok = ok && args.getDouble(8 + i, &doubleValues[i]);
    for (int i = 0; i < 4; ++i)
        ok = ok && args.getInt32(11 + i, &int32Values[i]);
    if (!ok) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    *out = TalmexServerHealth(int64Values[0], int64Values[1], int64Values[2], int64Values[3], int64Values[4],
                              int64Values[5], int64Values[6], int64Values[7], doubleValues[0], doubleValues[1],
                              doubleValues[2], int32Values[0], int32Values[1], int32Values[2], int32Values[3]);
    return true;
}

} // namespace client_server_protocol

namespace client_server_protocol_impl {

QByteArray UserSessionInfoSerializer::toByteArray(const UserSessionInfo& info)
{
    if (info.isNull())
        return {};
    ArgList args;
    args.append(info.userSessionIdHash());
    args.append(info.userSessionCreatedUtcInMillis());
    args.append(info.clientIpV4Address());
    // The client type travels as one Int8 and comes back through readInt8 and ClientType::fromInt,
    // so its values must fit in qint8.
    args.append(qint8(info.clientType().value()));
    return args.toByteArray();
}

QByteArray UserSessionInfoSerializer::toByteArray(const UserSessionInfoList& infos)
{
    return writeRecordList(infos, [](const UserSessionInfo& info) { return toByteArray(info); });
}

bool UserSessionInfoSerializer::fromByteArray(const QByteArray& bytes, UserSessionInfo* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const QByteArray userSessionIdHash = reader.readByteArray();
        const qint64 createdUtcInMillis = reader.readInt64();
        const quint32 clientIpV4Address = reader.readUInt32();
        const qint8 clientType = reader.readInt8();
        // The reader's error flag covers all four reads, so one check after them is enough. On any
        // failure a default UserSessionInfo is returned instead of one built from partly read
        // fields.
        if (reader.hasError())
            return UserSessionInfo();
        return UserSessionInfo(userSessionIdHash, createdUtcInMillis, clientIpV4Address,
                               ClientType::fromInt(clientType));
    });
}

bool UserSessionInfoSerializer::fromByteArray(const QByteArray& bytes, UserSessionInfoList* out)
{
    return readRecordList(bytes, out, [](const QByteArray& b, UserSessionInfo* i) { return fromByteArray(b, i); });
}

QByteArray UserToImportSerializer::toByteArray(const UserToImport& user)
{
    if (user.isNull())
        return {};
    ArgList args;
    args.append(user.userName());
    args.append(user.password());
    args.append(qint8(user.status().value()));
    args.append(user.isAdmin());
    // Properties are nested as their own byte form and rebuilt by UserProperties::fromByteArray.
    // The two room-id sets go out as plain value lists and are rebuilt as FlatSet on read.
    args.append(user.properties().toByteArray());
    args.append(user.memberRoomIds().values());
    args.append(user.moderatorRoomIds().values());
    return args.toByteArray();
}

QByteArray UserToImportSerializer::toByteArray(const QList<UserToImport>& users)
{
    return writeRecordList(users, [](const UserToImport& user) { return toByteArray(user); });
}

bool UserToImportSerializer::fromByteArray(const QByteArray& bytes, UserToImport* out)
{
    // Only this reader passes a third argument, false, to readRecord; the others use its default.
    return readRecord(
        bytes, out,
        [](ArgReader& reader) {
            const QString userName = reader.readString();
            const QString password = reader.readString();
            const qint8 status = reader.readInt8();
            const bool isAdmin = reader.readBool();
            const QByteArray properties = reader.readByteArray();
            const QList<qint64> memberRoomIds = reader.readInt64List();
            const QList<qint64> moderatorRoomIds = reader.readInt64List();
            if (reader.hasError())
                return UserToImport();
            return UserToImport(userName, password, UserStatus::fromInt(status), isAdmin,
                                UserProperties::fromByteArray(properties), FlatSet<qint64>(memberRoomIds),
                                FlatSet<qint64>(moderatorRoomIds));
        },
        false);
}

// Unlike the record reader, the list reader reports what it refuses, and a
// value it cannot read fails the whole list rather than ending it early.
bool UserToImportSerializer::fromByteArray(const QByteArray& bytes, QList<UserToImport>* out)
{
    // The lambda holds index by reference, so it counts successful calls across the whole list.
    // The logged index is therefore the number of records read before the refused one: 2 when the
    // third fails.
    qint64 index = 0;
    return readRecordList(bytes, out, [&index](const QByteArray& b, UserToImport* user) {
        if (fromByteArray(b, user)) {
            ++index;
            return true;
        }
        qCritical() << "Cannot read UserToImport by index" << index;
        return false;
    });
}

QByteArray UserSerializer::toByteArray(const User& user)
{
    if (user.isNull())
        return {};
    ArgList args;
    args.append(user.userId());
    args.append(user.userName());
    args.append(user.passwordHash());
    args.append(qint8(user.status().value()));
    args.append(user.isAdmin());
    args.append(user.properties().toByteArray());
    // The two timestamps are written last and read last, after the properties bytes.
    args.append(user.createdUtcMillis());
    args.append(user.lastModifiedUtcMillis());
    return args.toByteArray();
}

QByteArray UserSerializer::toByteArray(const QList<User>& users)
{
    return writeRecordList(users, [](const User& user) { return toByteArray(user); });
}

bool UserSerializer::fromByteArray(const QByteArray& bytes, User* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const qint64 userId = reader.readInt64();
        const QString userName = reader.readString();
        const QString passwordHash = reader.readString();
        const qint8 status = reader.readInt8();
        const bool isAdmin = reader.readBool();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError())
            return User();
        return User(userId, userName, passwordHash, UserStatus::fromInt(status), isAdmin,
                    UserProperties::fromByteArray(properties), createdUtcMillis, lastModifiedUtcMillis);
    });
}

bool UserSerializer::fromByteArray(const QByteArray& bytes, QList<User>* out)
{
    return readRecordList(bytes, out, [](const QByteArray& b, User* user) { return fromByteArray(b, user); });
}

QByteArray RoomSerializer::toByteArray(const Room& room)
{
    if (room.isNull())
        return {};
    ArgList args;
    args.append(room.roomId());
    // The room type travels as one Int8 and is rebuilt by RoomType::fromInt on read.
    args.append(qint8(room.roomType().value()));
    args.append(room.roomName());
    args.append(room.properties().toByteArray());
    args.append(room.createdUtcMillis());
    args.append(room.lastModifiedUtcMillis());
    return args.toByteArray();
}

QByteArray RoomSerializer::toByteArray(const RoomSet& rooms)
{
    // A RoomSet is written as the plain list from rooms(), and the matching reader rebuilds a
    // RoomSet from that list.
    return writeRecordList(rooms.rooms(), [](const Room& room) { return toByteArray(room); });
}

bool RoomSerializer::fromByteArray(const QByteArray& bytes, Room* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const qint64 roomId = reader.readInt64();
        const qint8 roomType = reader.readInt8();
        const QString roomName = reader.readString();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError())
            return Room();
        return Room(roomId, RoomType::fromInt(roomType), roomName, RoomProperties::fromByteArray(properties),
                    createdUtcMillis, lastModifiedUtcMillis);
    });
}

bool RoomSerializer::fromByteArray(const QByteArray& bytes, RoomSet* out)
{
    // The records are read into a local list, so *out is replaced only when the whole list reads.
    // If reading fails, the caller's RoomSet is left as it was.
    QList<Room> rooms;
    if (!readRecordList(bytes, &rooms, [](const QByteArray& b, Room* room) { return fromByteArray(b, room); }))
        return false;
    *out = RoomSet(rooms);
    return true;
}

QByteArray UserPictureSerializer::toByteArray(const UserPicture& picture)
{
    if (picture.isNull())
        return {};
    ArgList args;
    args.append(picture.userId());
    args.append(picture.imageData());
    // Properties are still written as bytes, which keeps the timestamps at the positions the
    // reader expects.
    args.append(picture.properties().toByteArray());
    args.append(picture.createdUtcMillis());
    args.append(picture.lastModifiedUtcMillis());
    return args.toByteArray();
}

bool UserPictureSerializer::fromByteArray(const QByteArray& bytes, UserPicture* out)
{
    return readRecord(bytes, out, [](ArgReader& reader) {
        const qint64 userId = reader.readInt64();
        const QByteArray imageData = reader.readByteArray();
        // The skipped read still advances the reader and raises its error flag if this value is
        // not a byte array. That way the two timestamps are read from their own positions.
        reader.readByteArray(); // the properties have no fields
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        if (reader.hasError())
            return UserPicture();
        // Properties are built as a default value rather than decoded from the bytes that were
        // skipped.
        return UserPicture(userId, imageData, UserPictureProperties(), createdUtcMillis, lastModifiedUtcMillis);
    });
}

} // namespace client_server_protocol_impl
