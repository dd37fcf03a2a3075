/*
 * Stores rooms in the table ROOM. RoomRow turns a Room into the six columns of the CREATE text, in
 * that order, with its properties as a byte array, and turns them back. Each method hands one
 * constant SQL text and its arguments to the shared DaoContext.
 */
#include "storage_impl/RoomDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "room/RoomSet.h"

namespace storage_impl {

namespace {

struct RoomRow {
    using Columns = std::tuple<qint64, int, QString, QByteArray, qint64, qint64>;

    static Columns toColumns(const Room& room)
    {
        // The tuple's order must match both the CREATE text and the column list of the INSERT
        // below.
        return {room.roomId(), int(room.roomType().value()), room.roomName(), room.properties().toByteArray(),
                room.createdUtcMillis(), room.lastModifiedUtcMillis()};
    }

    static Room fromColumns(const Columns& c)
    {
        return Room(std::get<0>(c), RoomType::fromInt(std::get<1>(c)), std::get<2>(c),
                    RoomProperties::fromByteArray(std::get<3>(c)), std::get<4>(c), std::get<5>(c));
    }
};

} // namespace

RoomDaoImpl::RoomDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, "
        "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)"));
}

qint64 RoomDaoImpl::nextRoomId()
{
    return m_context->nextId(EntityType::Room);
}

void RoomDaoImpl::insertOrReplaceRoom(const Room& room)
{
    // INSERT OR REPLACE overwrites the row with the same ROOM_ID instead of failing.
    m_context->writeRow(QStringLiteral("INSERT OR REPLACE INTO ROOM (ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES, "
                                       "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?)"),
                        RoomRow::toColumns(room));
}

Room RoomDaoImpl::selectRoomByRoomId(qint64 roomId)
{
    return m_context->selectEntity<RoomRow>(QStringLiteral("SELECT * FROM ROOM WHERE ROOM_ID = ?"), roomId);
}

RoomSet RoomDaoImpl::selectAllRooms()
{
    // The rooms come in ascending ROOM_ID order.
    return RoomSet(m_context->selectEntities<RoomRow>(QStringLiteral("SELECT * FROM ROOM ORDER BY ROOM_ID ASC")));
}

void RoomDaoImpl::deleteRoomByRoomId(qint64 roomId)
{
    m_context->write(QStringLiteral("DELETE FROM ROOM WHERE ROOM_ID = ?"), roomId);
}

} // namespace storage_impl
