/*
 * Stores text messages in TEXT_MESSAGE and answers the queries built on them: single rows, id
 * sets, runs of messages around a given one, per-room maps and checksums, read state and chart
 * data. TextMessageRow binds the text as UTF-8 bytes and reads it back as a string, with the
 * properties as a blob parsed by TextMessageProperties. Queries over an id list of varying length
 * splice the ids into the SQL text; the others use constant texts with bound arguments. Read
 * timestamps live inside the properties blob, so marking messages read reads, changes and rewrites
 * that blob one message at a time.
 */
#include "storage_impl/TextMessageDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "charts/DiscussionChart.h"
#include "charts/Int64ListUtil.h"
#include "charts/IssueChart.h"
#include "charts/IssueChartQuery.h"
#include "misc/TimeRange.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"
#include "serialization/ArgMap.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"

#include <QDebug>

#include <algorithm>

namespace storage_impl {

namespace {

struct TextMessageRow {
    // The text is bound as UTF-8 bytes: stored files hold BLOB values there.
    // It is read as text, decoded from the column without a copy of its
    // bytes.
    using Columns = std::tuple<qint64, qint64, qint64, qint64, int, int, QByteArray, QByteArray, qint64, qint64>;
    using ReadColumns = std::tuple<qint64, qint64, qint64, qint64, int, int, QString, QByteArray, qint64, qint64>;

    static Columns toColumns(const TextMessage& m)
    {
        // The order follows the CREATE text with the id first; the UPDATE text in
        // updateTextMessage binds the other nine columns and then the id.
        return {m.textMessageId(),
                m.userId(),
                m.roomId(),
                m.parentTextMessageId(),
                int(m.textMessageType().value()),
                int(m.textMarkupType().value()),
                m.text().toUtf8(),
                m.properties().toByteArray(),
                m.createdUtcMillis(),
                m.lastModifiedUtcMillis()};
    }

    static TextMessage fromColumns(const ReadColumns& c)
    {
        return TextMessage(std::get<0>(c), std::get<1>(c), std::get<2>(c), std::get<3>(c),
                           TextMessageType::fromInt(std::get<4>(c)), TextMarkupType::fromInt(std::get<5>(c)),
                           std::get<6>(c), TextMessageProperties::fromByteArray(std::get<7>(c)),
                           std::get<8>(c), std::get<9>(c));
    }
};

// Whether a stored properties blob can be read at all. An unreadable one must
// not be rewritten from a default record: that would wipe the message's data.
bool isReadableProperties(const QByteArray& bytes, qint64 textMessageId)
{
    // fromByteArray reports failure through its return value; the parsed map itself is thrown
    // away.
    ArgMap map;
    if (ArgMap::fromByteArray(bytes, &map))
        return true;
    qCritical() << "Cannot read the properties of textMessageId=" << textMessageId << "; left unchanged";
    return false;
}

// Gathers the first column of each row as an id, for the id-set queries below.
template <typename... Args>
FlatSet<qint64> selectIds(DaoContext* context, const QString& sql, const Args&... args)
{
    QList<qint64> ids;
    context->forEachRow(sql, [&](SQLiteStatementWrapper& row) { ids.append(row.nextColumnInt64()); }, args...);
    return FlatSet<qint64>(ids);
}

} // namespace

TextMessageDaoImpl::TextMessageDaoImpl(DaoContext* context)
    : m_context(context)
{
    // The foreign keys tie USER_ID and ROOM_ID to USER and ROOM; StorageImpl turns their
    // enforcement on.
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, "
        "ROOM_ID INTEGER NOT NULL, PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, "
        "TEXT_MARKUP_TYPE INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT "
        "NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN "
        "KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))"));
    // The indexes on USER_ID and ROOM_ID serve the many per-user and per-room filters below.
    m_context->createIndexes(QStringLiteral("TEXT_MESSAGE"), {QStringLiteral("USER_ID"), QStringLiteral("ROOM_ID")});
}

qint64 TextMessageDaoImpl::nextTextMessageId()
{
    return m_context->nextId(EntityType::TextMessage);
}

void TextMessageDaoImpl::insertTextMessage(const TextMessage& textMessage)
{
    // This is a plain INSERT: an id that is already stored makes the write fail instead of
    // replacing the row.
    m_context->writeRow(
        QStringLiteral("INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, "
                       "TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, "
                       "LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        TextMessageRow::toColumns(textMessage));
}

void TextMessageDaoImpl::updateTextMessage(const TextMessage& textMessage)
{
    // If no row has that id, the UPDATE changes nothing.
    m_context->writeRowKeyLast(
        QStringLiteral("UPDATE TEXT_MESSAGE SET USER_ID = ?, ROOM_ID = ?, PARENT_TEXT_MESSAGE_ID = ?, "
                       "TEXT_MESSAGE_TYPE = ?, TEXT_MARKUP_TYPE = ?, TEXT_MESSAGE_TEXT = ?, PROPERTIES = ?, "
                       "CREATED_UTC_MILLIS = ?, LAST_MODIFIED_UTC_MILLIS = ? WHERE TEXT_MESSAGE_ID = ?"),
        TextMessageRow::toColumns(textMessage));
}

void TextMessageDaoImpl::deleteTextMessageByTextMessageId(qint64 textMessageId)
{
    m_context->write(QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?"), textMessageId);
}

void TextMessageDaoImpl::deleteTextMessagesByUserId(qint64 userId)
{
    m_context->write(QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE USER_ID = ?"), userId);
}

void TextMessageDaoImpl::deleteTextMessagesByRoomId(qint64 roomId)
{
    m_context->write(QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ?"), roomId);
}

void TextMessageDaoImpl::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    // Both ends are included: a range from 10 to 20 also deletes ids 10 and 20.
    m_context->write(
        QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID >= ? AND TEXT_MESSAGE_ID <= ?"),
        roomId, range.firstEntityId(), range.lastEntityId());
}

TextMessage TextMessageDaoImpl::selectTextMessageByTextMessageId(qint64 textMessageId)
{
    return m_context->selectEntity<TextMessageRow>(
        QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?"), textMessageId);
}

qint64 TextMessageDaoImpl::selectRoomIdByTextMessageId(qint64 textMessageId)
{
    // A message that is not stored gives room id 0.
    return m_context
        ->firstRow(QStringLiteral("SELECT ROOM_ID FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?"),
                   [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, textMessageId)
        .value_or(0);
}

qint64 TextMessageDaoImpl::selectParentTextMessageIdByTextMessageId(qint64 textMessageId)
{
    // A missing message gives 0, the same as a stored parent id of 0.
    return m_context
        ->firstRow(QStringLiteral("SELECT PARENT_TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?"),
                   [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, textMessageId)
        .value_or(0);
}

TextMessage TextMessageDaoImpl::selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    // The subquery picks the highest id the user wrote in the room, so "last" is judged by id, not
    // by time.
    return m_context->selectEntity<TextMessageRow>(
        QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = (SELECT MAX(TEXT_MESSAGE_ID) FROM "
                       "TEXT_MESSAGE WHERE USER_ID = ? AND ROOM_ID = ?)"),
        userId, roomId);
}

TextMessage TextMessageDaoImpl::selectLastTopLevelTextMessageByRoomId(qint64 roomId)
{
    // DESC with LIMIT 1 keeps the top-level message with the highest id.
    return m_context->selectEntity<TextMessageRow>(
        QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID < 1 ORDER BY "
                       "TEXT_MESSAGE_ID DESC LIMIT 1"),
        roomId);
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                                 TextMessageType textMessageType)
{
    // An IN list of varying length has no constant text to prepare, so the ids and the type number
    // are spliced into the SQL text.
    return TextMessageSet(m_context->selectEntitiesOfBuiltText<TextMessageRow>(
        QLatin1String("SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID IN (") + joinInt64List(roomIds, 10)
        + QLatin1String(") AND TEXT_MESSAGE_TYPE = ") + QString::number(int(textMessageType.value()))
        + QLatin1String(" ORDER BY TEXT_MESSAGE_ID ASC")));
}

IssueChart TextMessageDaoImpl::selectIssueChart(const IssueChartQuery& query)
{
    // Only issues are read, and a non-empty room set narrows them in SQL. The rest of the query is
    // checked per row by matches, which also sees the parsed properties.
    QString condition = QLatin1String("WHERE TEXT_MESSAGE_TYPE = ") + QString::number(int(TextMessageType::Issue));
    if (!query.roomIds().isEmpty())
        condition += QLatin1String(" AND ROOM_ID IN (") + joinInt64List(query.roomIds().values(), 10)
                     + QLatin1String(") ");
    // The extra space keeps the condition apart from the ORDER BY that follows.
    condition += QLatin1Char(' ');
    IssueChart::TextMessageIdsByIssueStatus idsByStatus;
    FlatSet<qint64> roomIds;
    FlatSet<qint64> userIds;
    FlatSet<qint64> assigneeUserIds;
    m_context->forEachRowOfBuiltText(
        QLatin1String("SELECT TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PROPERTIES FROM TEXT_MESSAGE ") + condition
            + QLatin1String("ORDER BY TEXT_MESSAGE_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            // The four columns are read in the order the SELECT names them.
            const auto [id, userId, roomId, bytes] = readRow<std::tuple<qint64, qint64, qint64, QByteArray>>(row);
            const TextMessageProperties properties = TextMessageProperties::fromByteArray(bytes);
            if (!query.matches(userId, roomId, properties))
                return;
            // Each matching issue is filed under its status; rooms, authors and assignees are
            // collected from matching issues only.
            idsByStatus[properties.m_issueStatus].insert(id);
            roomIds.insert(roomId);
            userIds.insert(userId);
            for (qint64 assignee : properties.m_issueAssignees)
                assigneeUserIds.insert(assignee);
        });
    return IssueChart(idsByStatus, roomIds, userIds, assigneeUserIds);
}

FlatSet<qint64> TextMessageDaoImpl::selectAllTextMessageIds()
{
    return selectIds(m_context, QStringLiteral("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE ORDER BY TEXT_MESSAGE_ID ASC"));
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserId(qint64 userId)
{
    return selectIds(
        m_context,
        QStringLiteral("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ? ORDER BY TEXT_MESSAGE_ID ASC"),
        userId);
}

FlatSet<qint64> TextMessageDaoImpl::selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return selectIds(m_context,
                     QStringLiteral("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ? AND ROOM_ID = ? ORDER "
                                    "BY TEXT_MESSAGE_ID ASC"),
                     userId, roomId);
}

// This uses the same splicing as above; ids that are not stored are simply absent from the result.
TextMessageSet TextMessageDaoImpl::selectTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds)
{
    return TextMessageSet(m_context->selectEntitiesOfBuiltText<TextMessageRow>(
        QLatin1String("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID IN (") + joinInt64List(textMessageIds, 10)
        + QLatin1String(") ORDER BY TEXT_MESSAGE_ID ASC")));
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    EntityIdToLastModifiedMap map;
    // Rows come highest id first, and the map gets every message of the room with its
    // last-modified time.
    m_context->forEachRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY "
                       "TEXT_MESSAGE_ID DESC"),
        [&](SQLiteStatementWrapper& row) {
            const auto [id, lastModified] = readRow<std::tuple<qint64, qint64>>(row);
            map.insert(id, lastModified);
        },
        roomId);
    return map;
}

EntityIdToLastModifiedMap TextMessageDaoImpl::selectTextMessageIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    EntityIdToLastModifiedMap map;
    // Both ends of the range are included.
    m_context->forEachRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND ? <= "
                       "TEXT_MESSAGE_ID AND TEXT_MESSAGE_ID <= ? ORDER BY TEXT_MESSAGE_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            const auto [id, lastModified] = readRow<std::tuple<qint64, qint64>>(row);
            map.insert(id, lastModified);
        },
        roomId, range.firstEntityId(), range.lastEntityId());
    return map;
}

QByteArray TextMessageDaoImpl::selectTextMessagePages(qint64 roomId, int pageSize)
{
    // Only the checksum is returned, of the page list built from the room's id-to-modified map and
    // pageSize.
    return EntityPageList::fromEntityIdToLastModifiedMap(selectTextMessageIdToLastModifiedByRoomId(roomId), pageSize)
        .checksum();
}

TextMessageSet TextMessageDaoImpl::selectTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit)
{
    // The query runs DESC with LIMIT, so it keeps the limit highest ids above textMessageId, and
    // reversing them gives ascending order. With ids 11 to 20 after 10 and a limit of 3, rows
    // arrive as 20, 19, 18 and are returned as 18, 19, 20.
    QList<TextMessage> newestFirst;
    forEachTextMessageAfter(roomId, textMessageId, limit, [&](const TextMessage& textMessage) {
        newestFirst.append(textMessage);
        return true;
    });
    std::reverse(newestFirst.begin(), newestFirst.end());
    return TextMessageSet(newestFirst);
}

// Rows reach onRow highest id first, each read as a whole TextMessage through ReadColumns.
void TextMessageDaoImpl::forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                                 const std::function<bool(const TextMessage&)>& onRow)
{
    m_context->forEachRow(
        QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID > ? ORDER BY TEXT_MESSAGE_ID "
                       "DESC LIMIT ?"),
        [&](SQLiteStatementWrapper& row) { return onRow(readEntity<TextMessageRow>(row)); }, roomId, textMessageId,
        limit);
}

TextMessageSet TextMessageDaoImpl::selectCommentsBefore(qint64 roomId, qint64 parentTextMessageId,
                                                        qint64 textMessageId, int limit)
{
    // Comments before textMessageId are read DESC with LIMIT, so the nearest ones come first, and
    // reversing them gives ascending order. With comments 4, 6 and 9 before 10 and a limit of 2,
    // rows come as 9, 6 and are returned as 6, 9.
    QList<TextMessage> newestFirst;
    forEachCommentBeside(roomId, parentTextMessageId, textMessageId, false, limit, [&](const TextMessage& comment) {
        newestFirst.append(comment);
        return true;
    });
    std::reverse(newestFirst.begin(), newestFirst.end());
    return TextMessageSet(newestFirst);
}

TextMessageSet TextMessageDaoImpl::selectCommentsAfter(qint64 roomId, qint64 parentTextMessageId,
                                                       qint64 textMessageId, int limit)
{
    QList<TextMessage> comments;
    // Comments after textMessageId already arrive ascending, nearest first, so no reverse is
    // needed.
    forEachCommentBeside(roomId, parentTextMessageId, textMessageId, true, limit, [&](const TextMessage& comment) {
        comments.append(comment);
        return true;
    });
    return TextMessageSet(comments);
}

void TextMessageDaoImpl::forEachCommentBeside(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                              bool isAfter, int limit,
                                              const std::function<bool(const TextMessage&)>& onComment)
{
    // Both texts bind textMessageId first, then the room, the parent and the limit, matching the
    // argument order below.
    m_context->forEachRow(
        isAfter ? QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID > ? AND ROOM_ID = ? AND "
                                 "PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID ASC LIMIT ?")
                : QStringLiteral("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID < ? AND ROOM_ID = ? AND "
                                 "PARENT_TEXT_MESSAGE_ID = ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?"),
        [&](SQLiteStatementWrapper& row) { return onComment(readEntity<TextMessageRow>(row)); }, textMessageId,
        roomId, parentTextMessageId, limit);
}

UnreadTextMessagesSummary TextMessageDaoImpl::selectUnreadTextMessagesSummary(qint64 userId)
{
    // A message counts as unread when its read timestamps lack the user, whoever wrote it. Only
    // rooms the user has a row for in USER_TO_ROOM_RELATION are scanned.
    QMap<qint64, FlatSet<qint64>> unreadByRoomId;
    m_context->forEachRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID, ROOM_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID IN (SELECT "
                       "ROOM_ID FROM USER_TO_ROOM_RELATION WHERE USER_ID = ?) ORDER BY TEXT_MESSAGE_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            const auto [id, roomId, bytes] = readRow<std::tuple<qint64, qint64, QByteArray>>(row);
            if (!TextMessageProperties::readTimestampsFromByteArray(bytes).contains(userId))
                unreadByRoomId[roomId].insert(id);
        },
        userId);
    return UnreadTextMessagesSummary(userId, unreadByRoomId);
}

FlatSet<qint64> TextMessageDaoImpl::updateTextMessagesReadTimestamps(const QList<qint64>& textMessageIds,
                                                                     qint64 userId, qint64 readUtcMillis)
{
    // Each message is read, changed and rewritten on its own, because the read timestamps live
    // inside the properties blob.
    QList<qint64> stamped;
    for (qint64 id : textMessageIds) {
        // A missing row gives an empty optional.
        const std::optional<QByteArray> stored = m_context->firstRow(
            QStringLiteral("SELECT PROPERTIES FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?"),
            [](SQLiteStatementWrapper& row) { return row.nextColumnByteArray(); }, id);
        // Nothing to stamp for an absent row; an unreadable blob is kept as it is.
        if (!stored || !isReadableProperties(*stored, id))
            continue;
        TextMessageProperties properties = TextMessageProperties::fromByteArray(*stored);
        properties.m_textMessageReadTimestamps.insert(userId, readUtcMillis);
        // Only the PROPERTIES column is rewritten.
        m_context->write(QStringLiteral("UPDATE TEXT_MESSAGE SET PROPERTIES = ? WHERE TEXT_MESSAGE_ID = ?"),
                         properties.toByteArray(), id);
        stamped.append(id);
    }
    // Only ids that were stored and readable are returned, so callers see which messages were
    // actually stamped.
    return FlatSet<qint64>(stamped);
}

FlatSet<qint64> TextMessageDaoImpl::markTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId, qint64 readUtcMillis)
{
    QList<qint64> unread;
    m_context->forEachRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY "
                       "TEXT_MESSAGE_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            const auto [id, bytes] = readRow<std::tuple<qint64, QByteArray>>(row);
            // Unreadable blobs are left out here, so the update below never receives them, and the
            // short-circuit keeps readTimestampsFromByteArray off those bytes.
            if (isReadableProperties(bytes, id)
                && !TextMessageProperties::readTimestampsFromByteArray(bytes).contains(userId))
                unread.append(id);
        },
        roomId);
    // The update reads each candidate's blob again before rewriting it.
    return updateTextMessagesReadTimestamps(FlatSet<qint64>(unread).values(), userId, readUtcMillis);
}

FlatSet<qint64> TextMessageDaoImpl::selectUserIdsByRoomId(qint64 roomId)
{
    // DISTINCT lists each author of the room once.
    return selectIds(m_context,
                     QStringLiteral("SELECT DISTINCT USER_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY USER_ID ASC"),
                     roomId);
}

DiscussionChart TextMessageDaoImpl::selectDiscussionChartByRoomId(qint64 roomId)
{
    FlatSet<qint64> topLevelIds;
    DiscussionChart::RepliesByParentId repliesByParentId;
    DiscussionChart::CreatedUtcMillisByTextMessageId createdById;
    m_context->forEachRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID, PARENT_TEXT_MESSAGE_ID, CREATED_UTC_MILLIS FROM TEXT_MESSAGE WHERE "
                       "ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            const auto [id, parentId, created] = readRow<std::tuple<qint64, qint64, qint64>>(row);
            // Messages are split into top-level ones and replies grouped under their parent id,
            // and every message's creation time is kept.
            if (parentId < 1)
                topLevelIds.insert(id);
            else
                repliesByParentId[parentId].insert(id);
            createdById.insert(id, created);
        },
        roomId);
    return DiscussionChart(roomId, topLevelIds, repliesByParentId, createdById);
}

qint64 TextMessageDaoImpl::selectTextMessageCount()
{
    return m_context->selectInt64(QStringLiteral("SELECT COUNT (*) FROM TEXT_MESSAGE"), 0);
}

EntityIdRange TextMessageDaoImpl::selectTopLevelTextMessageIdRangeByCreatedTime(qint64 roomId, const TimeRange& range)
{
    // Top-level messages are those with a parent id below 1, as everywhere.
    const std::optional<qint64> first = m_context->firstRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID < 1 AND "
                       "CREATED_UTC_MILLIS >= ? ORDER BY TEXT_MESSAGE_ID ASC"),
        [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, roomId, range.begin());
    // If no top-level message was created at or after begin, the range is empty.
    if (!first)
        return EntityIdRange();
    // last is the highest top-level id created before end, so the time range includes begin and
    // excludes end.
    const std::optional<qint64> last = m_context->firstRow(
        QStringLiteral("SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND PARENT_TEXT_MESSAGE_ID < 1 AND "
                       "CREATED_UTC_MILLIS < ? ORDER BY TEXT_MESSAGE_ID DESC"),
        [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, roomId, range.end());
    if (!last)
        return EntityIdRange();
    // Ids, not times, bound the result. With top-level ids 5, 6 and 7 created at 100, 200 and 300,
    // the range 150 to 300 gives ids 6 to 6.
    return EntityIdRange(*first, *last);
}

} // namespace storage_impl
