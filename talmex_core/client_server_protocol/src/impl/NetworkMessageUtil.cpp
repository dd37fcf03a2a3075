/*
 * Converts id maps, user-to-room relations, entity pages and user-to-rooms charts to and from byte
 * arrays. Id-to-bytes maps, relations, pages and charts use nested ArgList encodings. Id-to-time
 * and presence maps use fixed-size raw records decoded as little-endian. Composite forms reuse the
 * simpler ones: a chart carries two id-to-time maps and a relation list, and the relation and page
 * readers expect one ByteArray argument per record. Each reader fills a local and assigns out only
 * at the end, so a failed read leaves out untouched.
 */
#include "impl/NetworkMessageUtil.h"

#include "impl/RecordListCodec.h"
#include "pages/EntityPage.h"
#include "pages/EntityPageList.h"
#include "pages/UsersToRoomsChart.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"
#include "serialization/RawBytes.h"

#include <QDebug>
#include <QtEndian>

namespace client_server_protocol_impl {

namespace {

// Two 8-byte integers per id-to-time entry: key then value.
constexpr qsizetype kIdToTimeEntrySize = 16;
// An 8-byte id followed by one status byte.
constexpr qsizetype kPresenceEntrySize = 9;

// Logs a generic message when the bytes are not a parsable ArgList; callers just return false
// after this.
bool parseArgs(const QByteArray& bytes, ArgList* args)
{
    if (ArgList::fromByteArray(bytes, args))
        return true;
    qCritical() << "Cannot create args";
    return false;
}

// A list of ByteArray values, each read by readOne; any failure is logged
// with the outer list as well.
template <typename T, typename ReadOne>
bool readByteArrayList(const QByteArray& bytes, QList<T>* out, ReadOne readOne)
{
    ArgList args;
    if (!parseArgs(bytes, &args))
        return false;
    QList<T> records;
    records.reserve(args.size());
    // Every element must be a ByteArray that readOne accepts; the first bad element aborts the
    // whole list and discards the records read so far.
    for (qint64 i = 0; i < args.size(); ++i) {
        QByteArray recordBytes;
        T record;
        if (!args.getByteArray(i, &recordBytes) || !readOne(recordBytes, &record)) {
            qCritical() << "Wrong args:" << args.toString();
            return false;
        }
        records.append(record);
    }
    *out = records;
    return true;
}

} // namespace

ArgList NetworkMessageUtil::toArgs(const QMap<qint64, QByteArray>& map)
{
    ArgList args;
    // QMap iterates in ascending key order, so {5: a, 2: b} is written as 2, b, 5, a.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        args.append(it.key());
        args.append(it.value());
    }
    return args;
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, QByteArray>& map)
{
    return toArgs(map).toByteArray();
}

bool NetworkMessageUtil::fromArgs(const ArgList& args, QMap<qint64, QByteArray>* out)
{
    QMap<qint64, QByteArray> map;
    // Pairs are read from index 0 in steps of two; a repeated key keeps its later value because
    // QMap::insert overwrites.
    for (qint64 i = 0; i < args.size(); i += 2) {
        qint64 key = 0;
        QByteArray value;
        if (!args.getInt64(i, &key) || !args.getByteArray(i + 1, &value)) {
            qCritical() << "Wrong args:" << args.toString();
            return false;
        }
        map.insert(key, value);
    }
    *out = map;
    return true;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, QByteArray>* out)
{
    ArgList args;
    if (!parseArgs(bytes, &args))
        return false;
    // An odd count cannot form key/value pairs, so it is rejected before any pair is read.
    if (args.size() % 2 != 0) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    return fromArgs(args, out);
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, qint64>& map)
{
    QByteArray bytes;
    // The exact final size: 3 entries reserve 48 bytes.
    bytes.reserve(map.size() * kIdToTimeEntrySize);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The reader decodes with qFromLittleEndian, so the round trip needs appendInt64 to write
        // little-endian.
        RawBytes::appendInt64(&bytes, it.key());
        RawBytes::appendInt64(&bytes, it.value());
    }
    return bytes;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, qint64>* out)
{
    // A length such as 40 is rejected because it is not a whole number of 16-byte entries; an
    // empty array passes and gives an empty map.
    if (bytes.size() % kIdToTimeEntrySize != 0) {
        qCritical() << "Invalid byteArray.length():" << bytes.size();
        return false;
    }
    QMap<qint64, qint64> map;
    // From the last entry to the first, so the first of repeated keys stays.
    for (qsizetype offset = bytes.size() - kIdToTimeEntrySize; offset >= 0; offset -= kIdToTimeEntrySize) {
        const char* entry = bytes.constData() + offset;
        // Key in bytes 0 to 7 and value in bytes 8 to 15 of the entry; for 32 bytes the offsets
        // visited are 16, then 0.
        map.insert(qFromLittleEndian<qint64>(entry), qFromLittleEndian<qint64>(entry + 8));
    }
    *out = map;
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const QMap<qint64, PresenceStatus>& map)
{
    QByteArray bytes;
    bytes.reserve(map.size() * kPresenceEntrySize);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        RawBytes::appendInt64(&bytes, it.key());
        // The status value is narrowed to a single signed byte.
        RawBytes::appendInt8(&bytes, qint8(it.value().value()));
    }
    return bytes;
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QMap<qint64, PresenceStatus>* out)
{
    QMap<qint64, PresenceStatus> map;
    // Trailing bytes that do not fill an entry are ignored: 20 bytes give two entries and drop the
    // last 2. Reading runs forward, so a repeated id keeps its last status.
    for (qsizetype offset = 0; offset + kPresenceEntrySize <= bytes.size(); offset += kPresenceEntrySize) {
        const char* entry = bytes.constData() + offset;
        // Byte 8 is read as a signed qint8, matching the narrowing on write.
        map.insert(qFromLittleEndian<qint64>(entry), PresenceStatus::fromInt(qint8(entry[8])));
    }
    *out = map;
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const UserToRoomRelation& relation)
{
    ArgList args;
    // Fixed order of user id, room id, properties bytes; the reader expects them at indices 0, 1
    // and 2.
    args.append(relation.userId());
    args.append(relation.roomId());
    args.append(relation.properties().toByteArray());
    return args.toByteArray();
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, UserToRoomRelation* out)
{
    ArgList args;
    if (!parseArgs(bytes, &args))
        return false;
    qint64 userId = 0;
    qint64 roomId = 0;
    QByteArray properties;
    // Any missing or mistyped argument fails the whole relation.
    if (!args.getInt64(0, &userId) || !args.getInt64(1, &roomId) || !args.getByteArray(2, &properties)) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    *out = UserToRoomRelation(userId, roomId, UserToRoomRelationProperties::fromByteArray(properties));
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const QList<UserToRoomRelation>& relations)
{
    return writeRecordList(relations, [](const UserToRoomRelation& r) { return toByteArray(r); });
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, QList<UserToRoomRelation>* out)
{
    // The list is read as one ByteArray per relation, each decoded by the single-relation reader.
    return readByteArrayList(bytes, out, [](const QByteArray& b, UserToRoomRelation* r) { return fromByteArray(b, r); });
}

QByteArray NetworkMessageUtil::toByteArray(const EntityPage& page)
{
    ArgList args;
    // Fixed order of first id, last id, checksum bytes; the reader expects them at indices 0, 1
    // and 2.
    args.append(page.firstEntityId());
    args.append(page.lastEntityId());
    args.append(page.checksum());
    return args.toByteArray();
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, EntityPage* out)
{
    ArgList args;
    if (!parseArgs(bytes, &args))
        return false;
    qint64 firstEntityId = 0;
    qint64 lastEntityId = 0;
    QByteArray checksum;
    if (!args.getInt64(0, &firstEntityId) || !args.getInt64(1, &lastEntityId) || !args.getByteArray(2, &checksum)) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    *out = EntityPage(firstEntityId, lastEntityId, checksum);
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const EntityPageList& pages)
{
    return writeRecordList<EntityPage>(pages, [](const EntityPage& p) { return toByteArray(p); });
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, EntityPageList* out)
{
    QList<EntityPage> pages;
    // Pages are first collected in a plain list and turned into an EntityPageList only after every
    // page has parsed.
    if (!readByteArrayList(bytes, &pages, [](const QByteArray& b, EntityPage* p) { return fromByteArray(b, p); }))
        return false;
    *out = EntityPageList(pages.cbegin(), pages.cend());
    return true;
}

QByteArray NetworkMessageUtil::toByteArray(const UsersToRoomsChart& chart)
{
    ArgList args;
    args.append(chart.targetUserId());
    // The casts select the id-to-time overload, so both maps are written as raw 16-byte entries.
    args.append(toByteArray(static_cast<const QMap<qint64, qint64>&>(chart.userIdToLastModifiedPairs())));
    args.append(toByteArray(static_cast<const QMap<qint64, qint64>&>(chart.roomIdToLastModifiedPairs())));
    args.append(toByteArray(chart.userToRoomRelations().relations()));
    return args.toByteArray();
}

bool NetworkMessageUtil::fromByteArray(const QByteArray& bytes, UsersToRoomsChart* out)
{
    ArgList args;
    if (!parseArgs(bytes, &args))
        return false;
    qint64 targetUserId = 0;
    QByteArray userTimes;
    QByteArray roomTimes;
    QByteArray relationBytes;
    // All four outer fields must be present with the right types before any nested form is
    // decoded.
    if (!args.getInt64(0, &targetUserId) || !args.getByteArray(1, &userTimes) || !args.getByteArray(2, &roomTimes)
        || !args.getByteArray(3, &relationBytes)) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    QMap<qint64, qint64> userIdToLastModified;
    QMap<qint64, qint64> roomIdToLastModified;
    QList<UserToRoomRelation> relations;
    // Nested forms are decoded in order and the first failure aborts; the log shows the outer
    // list, not the faulty inner bytes.
    if (!fromByteArray(userTimes, &userIdToLastModified) || !fromByteArray(roomTimes, &roomIdToLastModified)
        || !fromByteArray(relationBytes, &relations)) {
        qCritical() << "Wrong args:" << args.toString();
        return false;
    }
    *out = UsersToRoomsChart(targetUserId, userIdToLastModified, roomIdToLastModified, UserToRoomRelationSet(relations));
    return true;
}

} // namespace client_server_protocol_impl
