/*
 * Stores attachments in the SQLite table ATTACHMENT and answers the lookups of the attachment
 * data-access interface. The constructor creates the table and its indexes if they are missing;
 * each query then goes through the shared DaoContext, which binds arguments in question-mark
 * order. AttachmentRow is the single mapping between an Attachment and a row: writes bind its
 * tuple, and "SELECT *" rows are read back as entities through it. New ids are drawn from the
 * shared id counter under EntityType::Attachment.
 */
#include "storage_impl/AttachmentDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "attachment/AttachmentSet.h"
#include "charts/Int64ListUtil.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"

namespace storage_impl {

namespace {

// The tuple order is the ATTACHMENT column order, which is the order the INSERT lists and the
// order "SELECT *" returns.
struct AttachmentRow {
    using Columns = std::tuple<qint64, qint64, qint64, int, QString, qint64, QByteArray, QByteArray, qint64, qint64>;

    static Columns toColumns(const Attachment& a)
    {
        // The state is stored as its integer value and the properties as a byte array.
        return {a.attachmentId(),  a.textMessageId(),           a.roomId(),           int(a.attachmentState().value()),
                a.fileName(),      a.fileSize(),                a.fileChecksum(),     a.properties().toByteArray(),
                a.createdUtcMillis(), a.lastModifiedUtcMillis()};
    }

    static Attachment fromColumns(const Columns& c)
    {
        // Reverses toColumns, turning the stored integer and bytes back into a state and
        // properties.
        return Attachment(std::get<0>(c), std::get<1>(c), std::get<2>(c), AttachmentState::fromInt(std::get<3>(c)),
                          std::get<4>(c), std::get<5>(c), std::get<6>(c),
                          AttachmentProperties::fromByteArray(std::get<7>(c)), std::get<8>(c), std::get<9>(c));
    }
};

void insertIdAndTime(QMap<qint64, qint64>& map, SQLiteStatementWrapper& row)
{
    // The id is read into its own variable first; with two nextColumnInt64() arguments in one
    // call, the reading order would be unspecified and the id and time could swap.
    const qint64 id = row.nextColumnInt64();
    map.insert(id, row.nextColumnInt64());
}

} // namespace

AttachmentDaoImpl::AttachmentDaoImpl(DaoContext* context)
    : m_context(context)
{
    // IF NOT EXISTS lets this run on every open of an existing file without error.
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, "
        "ROOM_ID INTEGER NOT NULL, ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, "
        "FILE_CHECKSUM BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
        "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE "
        "(TEXT_MESSAGE_ID), FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))"));
    // Indexes on TEXT_MESSAGE_ID and ROOM_ID serve the lookups and deletes by message and by room
    // below.
    m_context->createIndexes(QStringLiteral("ATTACHMENT"),
                             {QStringLiteral("TEXT_MESSAGE_ID"), QStringLiteral("ROOM_ID")});
}

qint64 AttachmentDaoImpl::nextAttachmentId()
{
    // Draws an id and advances the counter, unlike selectNextAttachmentId, which only reads the
    // stored row.
    return m_context->nextId(EntityType::Attachment);
}

void AttachmentDaoImpl::insertAttachment(const Attachment& attachment)
{
    m_context->writeRow(
        QStringLiteral("INSERT INTO ATTACHMENT (ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, "
                       "FILE_SIZE, FILE_CHECKSUM, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS ) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        AttachmentRow::toColumns(attachment));
}

void AttachmentDaoImpl::updateAttachment(const Attachment& attachment)
{
    // writeRowKeyLast binds the nine non-key columns in tuple order and then the id, so the SET
    // list must keep that order and the id must stay the single last placeholder.
    m_context->writeRowKeyLast(
        QStringLiteral("UPDATE ATTACHMENT SET TEXT_MESSAGE_ID = ?, ROOM_ID = ?, ATTACHMENT_STATE = ?, FILE_NAME = ?, "
                       "FILE_SIZE = ?, FILE_CHECKSUM = ?, PROPERTIES = ?, CREATED_UTC_MILLIS = ?, "
                       "LAST_MODIFIED_UTC_MILLIS = ? WHERE ATTACHMENT_ID = ?"),
        AttachmentRow::toColumns(attachment));
}

void AttachmentDaoImpl::deleteAttachmentByAttachmentId(qint64 attachmentId)
{
    m_context->write(QStringLiteral("DELETE FROM ATTACHMENT WHERE ATTACHMENT_ID = ?"), attachmentId);
}

void AttachmentDaoImpl::deleteAttachmentsByRoomId(qint64 roomId)
{
    m_context->write(QStringLiteral("DELETE FROM ATTACHMENT WHERE ROOM_ID = ?"), roomId);
}

Attachment AttachmentDaoImpl::selectAttachmentByAttachmentId(qint64 attachmentId)
{
    // An id with no row gives the null Attachment.
    return m_context->selectEntity<AttachmentRow>(QStringLiteral("SELECT * FROM ATTACHMENT WHERE ATTACHMENT_ID = ?"),
                                                  attachmentId);
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByTextMessageId(qint64 textMessageId)
{
    return AttachmentSet(m_context->selectEntities<AttachmentRow>(
        QStringLiteral("SELECT * FROM ATTACHMENT WHERE TEXT_MESSAGE_ID = ? ORDER BY ATTACHMENT_ID ASC"),
        textMessageId));
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds)
{
    // The text changes with the id list, so it is prepared for this call only rather than cached.
    return AttachmentSet(m_context->selectEntitiesOfBuiltText<AttachmentRow>(
        QLatin1String("SELECT * FROM ATTACHMENT WHERE ATTACHMENT_ID IN (") + joinInt64List(attachmentIds, 10)
        + QLatin1String(") ORDER BY ATTACHMENT_ID ASC")));
}

QMap<qint64, qint64> AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                       const EntityIdRange& range)
{
    QMap<qint64, qint64> map;
    // Both ends of the range are inclusive: a range from 10 to 20 includes ids 10 and 20.
    m_context->forEachRow(
        QStringLiteral("SELECT ATTACHMENT_ID, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT WHERE ROOM_ID = ? AND ? <= "
                       "ATTACHMENT_ID AND ATTACHMENT_ID <= ?"),
        [&](SQLiteStatementWrapper& row) { insertIdAndTime(map, row); }, roomId, range.firstEntityId(),
        range.lastEntityId());
    return map;
}

QMap<qint64, qint64> AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    QMap<qint64, qint64> map;
    m_context->forEachRow(
        QStringLiteral("SELECT ATTACHMENT_ID, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT WHERE ROOM_ID = ? "),
        [&](SQLiteStatementWrapper& row) { insertIdAndTime(map, row); }, roomId);
    return map;
}

FlatSet<qint64> AttachmentDaoImpl::selectAttachmentIdsByUserId(qint64 userId)
{
    QList<qint64> ids;
    // An attachment counts as the user's when its message was written by that user, whatever the
    // room.
    m_context->forEachRow(QStringLiteral("SELECT ATTACHMENT_ID FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN(SELECT "
                                         "TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE USER_ID = ?) ORDER BY ATTACHMENT_ID "
                                         "ASC"),
                          [&](SQLiteStatementWrapper& row) { ids.append(row.nextColumnInt64()); }, userId);
    return FlatSet<qint64>(ids);
}

void AttachmentDaoImpl::deleteAttachmentsByTextMessageId(qint64 textMessageId)
{
    m_context->write(QStringLiteral("DELETE FROM ATTACHMENT WHERE TEXT_MESSAGE_ID = ?"), textMessageId);
}

void AttachmentDaoImpl::deleteAttachmentsByUserId(qint64 userId)
{
    // Matches rows the same way as selectAttachmentIdsByUserId: it removes the attachments of
    // every message the user wrote.
    m_context->write(QStringLiteral("DELETE FROM ATTACHMENT WHERE TEXT_MESSAGE_ID IN(SELECT TEXT_MESSAGE_ID FROM "
                                    "TEXT_MESSAGE WHERE USER_ID = ?)"),
                     userId);
}

QByteArray AttachmentDaoImpl::selectAttachmentPages(qint64 roomId, int pageSize)
{
    // Splits the room's id-to-last-modified map into pages of pageSize and returns only the
    // checksum of that page list.
    return EntityPageList::fromEntityIdToLastModifiedMap(selectAttachmentIdToLastModifiedByRoomId(roomId), pageSize)
        .checksum();
}

qint64 AttachmentDaoImpl::selectAttachmentCount()
{
    // The fallback 0 applies only if no row comes back.
    return m_context->selectInt64(QStringLiteral("SELECT COUNT (*) FROM ATTACHMENT"), 0);
}

FlatSet<qint64> AttachmentDaoImpl::selectAttachmentIdsByAttachmentState(int attachmentState)
{
    QList<qint64> ids;
    m_context->forEachRow(
        QStringLiteral("SELECT ATTACHMENT_ID FROM ATTACHMENT WHERE ATTACHMENT_STATE = ? ORDER BY ATTACHMENT_ID ASC"),
        [&](SQLiteStatementWrapper& row) { ids.append(row.nextColumnInt64()); }, attachmentState);
    // The FlatSet is built from ids that are already in ascending order.
    return FlatSet<qint64>(ids);
}

FlatSet<qint64> AttachmentDaoImpl::selectAllAttachmentIds()
{
    QList<qint64> ids;
    m_context->forEachRow(QStringLiteral("SELECT ATTACHMENT_ID FROM ATTACHMENT ORDER BY ATTACHMENT_ID ASC"),
                          [&](SQLiteStatementWrapper& row) { ids.append(row.nextColumnInt64()); });
    return FlatSet<qint64>(ids);
}

// Reads the stored counter row without advancing it.
qint64 AttachmentDaoImpl::selectNextAttachmentId()
{
    // No counter row yet: no attachment was ever made, the first gets 1.
    return m_context
        ->firstRow(QStringLiteral("SELECT NEXT_ENTITY_ID FROM ID_COUNTER WHERE ENTITY_TYPE = ?"),
                   [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, int(EntityType::Attachment))
        .value_or(1);
}

} // namespace storage_impl
