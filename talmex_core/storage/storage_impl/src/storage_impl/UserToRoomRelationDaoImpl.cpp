/*
 * A data access object for room memberships in USER_TO_ROOM_RELATION, where each pair of (user,
 * room) is one row. Single rows, lists by user, by room or by a list of rooms, and the whole table
 * all convert through UserToRoomRelationRow and come back in a fixed key order. The full read
 * counts the rows first so it can log its progress while it fills a set. It asks for rows ordered
 * by the two key columns, so each insert into the set lands at the end. A self-join finds everyone
 * who shares a room with a given user.
 */
#include "storage_impl/UserToRoomRelationDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "charts/Int64ListUtil.h"
#include "misc/FormatUtil.h"
#include "room/UserToRoomRelationSet.h"

#include <QDebug>
#include <QElapsedTimer>

namespace storage_impl {

namespace {

struct UserToRoomRelationRow {
    using Columns = std::tuple<qint64, qint64, QByteArray>;

    static Columns toColumns(const UserToRoomRelation& relation)
    {
        return {relation.userId(), relation.roomId(), relation.properties().toByteArray()};
    }

    static UserToRoomRelation fromColumns(const Columns& c)
    {
        return UserToRoomRelation(std::get<0>(c), std::get<1>(c),
                                  UserToRoomRelationProperties::fromByteArray(std::get<2>(c)));
    }
};

} // namespace

UserToRoomRelationDaoImpl::UserToRoomRelationDaoImpl(DaoContext* context)
    : m_context(context)
{
    // The composite primary key allows one row per user and room. Both ids must point to existing
    // USER and ROOM rows.
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
        "PROPERTIES BLOB, PRIMARY KEY (USER_ID, ROOM_ID), FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), "
        "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))"));
    // Separate indexes on each column serve the look-ups by user alone and by room alone.
    m_context->createIndexes(QStringLiteral("USER_TO_ROOM_RELATION"),
                             {QStringLiteral("USER_ID"), QStringLiteral("ROOM_ID")});
}

void UserToRoomRelationDaoImpl::insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation)
{
    // Replaces by the (user, room) key, so rewriting a membership only swaps its properties.
    m_context->writeRow(
        QStringLiteral("INSERT OR REPLACE INTO USER_TO_ROOM_RELATION (USER_ID, ROOM_ID, PROPERTIES) VALUES (?, ?, ?)"),
        UserToRoomRelationRow::toColumns(relation));
}

void UserToRoomRelationDaoImpl::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    m_context->write(QStringLiteral("DELETE FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? AND ROOM_ID = ?"), userId,
                     roomId);
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByUserId(qint64 userId)
{
    return UserToRoomRelationSet(m_context->selectEntities<UserToRoomRelationRow>(
        QStringLiteral("SELECT * FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? ORDER BY ROOM_ID ASC"), userId));
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByRoomId(qint64 roomId)
{
    return UserToRoomRelationSet(m_context->selectEntities<UserToRoomRelationRow>(
        QStringLiteral("SELECT * FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = ? ORDER BY USER_ID ASC"), roomId));
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    // The room ids are written into the SQL text in base 10, not bound. The order by user and then
    // by room matches the full read.
    return UserToRoomRelationSet(m_context->selectEntitiesOfBuiltText<UserToRoomRelationRow>(
        QLatin1String("SELECT * FROM USER_TO_ROOM_RELATION WHERE ROOM_ID IN (") + joinInt64List(roomIds, 10)
        + QLatin1String(") ORDER BY USER_ID ASC, ROOM_ID ASC")));
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectAllUserToRoomRelations()
{
    // The count is read first only as the total for the progress lines. It doesn't limit the loop.
    const qint64 count = m_context->selectInt64(QStringLiteral("SELECT COUNT (*) FROM USER_TO_ROOM_RELATION"), 0);
    qDebug() << "Reading" << count << "user-to-room relations...";
    QElapsedTimer timer;
    timer.start();
    UserToRoomRelationSet relations;
    m_context->forEachRow(
        QStringLiteral("SELECT * FROM USER_TO_ROOM_RELATION ORDER BY USER_ID ASC, ROOM_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            // Rows come in key order, so each insert appends.
            relations.insert(readEntity<UserToRoomRelationRow>(row));
            const qint64 size = relations.size();
            // Logs every 50 000th row and once more at the end when the row count reaches the
            // counted total. For example, 120 000 rows give lines at 50 000, 100 000 and 120 000.
            if (size % 50000 == 0 || size == count)
                qDebug().noquote() << size << "-" << formatPercent(double(size), double(count));
        });
    qDebug() << "Done. Read" << relations.size() << "user-to-room relations in" << timer.elapsed() << "millis.";
    return relations;
}

UserToRoomRelation UserToRoomRelationDaoImpl::selectUserToRoomRelation(qint64 userId, qint64 roomId)
{
    return m_context->selectEntity<UserToRoomRelationRow>(
        QStringLiteral("SELECT * FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? AND ROOM_ID = ?"), userId, roomId);
}

FlatSet<qint64> UserToRoomRelationDaoImpl::selectUserIdsSharingRoomWithUser(qint64 userId)
{
    // The self-join yields the user too whenever it is in a room; a user in
    // no room shares nothing, not even with itself.
    QList<qint64> userIds;
    // Joins each membership of the given user (t2) to every membership in the same room (t1).
    // DISTINCT removes users met in several shared rooms, and the ids arrive in ascending order.
    m_context->forEachRow(
        QStringLiteral("SELECT DISTINCT t1.USER_ID AS uid FROM USER_TO_ROOM_RELATION AS t1 INNER JOIN "
                       "USER_TO_ROOM_RELATION AS t2 ON t1.ROOM_ID = t2.ROOM_ID WHERE t2.USER_ID = ? ORDER BY uid ASC"),
        [&](SQLiteStatementWrapper& row) { userIds.append(row.nextColumnInt64()); }, userId);
    // The list is already sorted and free of duplicates when it becomes a FlatSet.
    return FlatSet<qint64>(userIds);
}

} // namespace storage_impl
