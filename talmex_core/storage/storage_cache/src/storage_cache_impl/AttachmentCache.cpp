/*
 * Serves attachment reads from memory and passes the rest straight to the wrapped DAO.
 * AttachmentHash keeps single attachments and per-message id lists, EntityIdToLastModifiedCache
 * keeps each room's id-to-last-modified map, and SummaryChecksumCache keeps page checksums built
 * from that map. Single writes go to the database first and then patch or drop the affected
 * memory, so a throwing DAO call leaves memory as it was. Bulk deletes cannot tell which entries
 * they hit, so they empty all three layers before calling the database.
 */
#include "storage_cache_impl/AttachmentCache.h"

#include "storage_cache_impl/RefusedWrite.h"

#include "attachment/AttachmentSet.h"
#include "pages/EntityIdRange.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QDebug>

namespace storage_cache_impl {

// The checksum cache loads through this object's own selectAttachmentIdToLastModifiedByRoomId, not
// the DAO, so it reads the room map held in m_attachmentIdToLastModifiedCache and both layers
// agree on the same entries.
AttachmentCache::AttachmentCache(AttachmentDao* dao)
    : m_dao(dao)
    , m_attachmentHash(dao)
    , m_attachmentIdToLastModifiedCache(
          [dao](qint64 roomId) { return EntityIdToLastModifiedMap(dao->selectAttachmentIdToLastModifiedByRoomId(roomId)); })
    , m_attachmentSummaryChecksumCache(
          [this](qint64 roomId) { return EntityIdToLastModifiedMap(selectAttachmentIdToLastModifiedByRoomId(roomId)); })
{
}

AttachmentCache::~AttachmentCache() = default;

qint64 AttachmentCache::nextAttachmentId()
{
    return m_dao->nextAttachmentId();
}

void AttachmentCache::insertAttachment(const Attachment& attachment)
{
    m_dao->insertAttachment(attachment);
    // Dropping the entry and its message's id list makes the next by-message read fetch the list
    // anew, new attachment included.
    m_attachmentHash.remove(attachment);
    // Touches only rooms already held; a room not yet loaded reads the new row on first use.
    m_attachmentIdToLastModifiedCache.onEntityInserted(attachment);
    m_attachmentSummaryChecksumCache.onEntityInsertedOrDeleted(attachment);
}

void AttachmentCache::updateAttachment(const Attachment& attachment)
{
    // The old row comes from the database, not memory, so the check and the hooks see what is
    // stored even when the hash holds nothing.
    const Attachment old = m_dao->selectAttachmentByAttachmentId(attachment.attachmentId());
    if (old.isNull()) {
        qCritical() << "Attachment not found by attachmentId" << attachment.attachmentId();
        throwRefusedWrite("AttachmentCache::updateAttachment", __LINE__, "Attachment not found by attachmentId");
    }
    m_dao->updateAttachment(attachment);
    // Memory follows the row as stored.
    const Attachment stored = m_dao->selectAttachmentByAttachmentId(attachment.attachmentId());
    // Both are dropped because an update may move the attachment to another text message, and each
    // message's id list must then be read again.
    m_attachmentHash.remove(old);
    m_attachmentHash.remove(stored);
    // The hook deletes the old entry and inserts the new one, so a change of room moves the id
    // between room maps.
    m_attachmentIdToLastModifiedCache.onEntityUpdated(stored, old);
    m_attachmentSummaryChecksumCache.onEntityUpdated(stored, old);
}

void AttachmentCache::deleteAttachmentByAttachmentId(qint64 attachmentId)
{
    // Deleting an absent attachment changes nothing, in the database as here.
    const Attachment deleted = m_attachmentHash.getAttachment(attachmentId);
    if (deleted.isNull())
        return;
    m_dao->deleteAttachmentByAttachmentId(attachmentId);
    m_attachmentHash.remove(deleted);
    m_attachmentIdToLastModifiedCache.onEntityDeleted(deleted);
    m_attachmentSummaryChecksumCache.onEntityInsertedOrDeleted(deleted);
}

void AttachmentCache::deleteAttachmentsByRoomId(qint64 roomId)
{
    // Memory is emptied first since which attachments the room held is not known here; if the DAO
    // call then throws, memory is only empty, not stale.
    clear();
    m_dao->deleteAttachmentsByRoomId(roomId);
}

Attachment AttachmentCache::selectAttachmentByAttachmentId(qint64 attachmentId)
{
    return m_attachmentHash.getAttachment(attachmentId);
}

AttachmentSet AttachmentCache::selectAttachmentsByTextMessageId(qint64 textMessageId)
{
    return m_attachmentHash.getAttachmentsByTextMessageId(textMessageId);
}

AttachmentSet AttachmentCache::selectAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds)
{
    return m_attachmentHash.getAttachments(attachmentIds);
}

QMap<qint64, qint64> AttachmentCache::selectAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                       const EntityIdRange& range)
{
    // The range is cut from the whole cached room map, so the first call for a room loads every
    // entry of it.
    return m_attachmentIdToLastModifiedCache.entityIdToLastModifiedMapInRange(roomId, range);
}

QMap<qint64, qint64> AttachmentCache::selectAttachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_attachmentIdToLastModifiedCache.entityIdToLastModifiedMap(roomId);
}

FlatSet<qint64> AttachmentCache::selectAttachmentIdsByUserId(qint64 userId)
{
    return m_dao->selectAttachmentIdsByUserId(userId);
}

void AttachmentCache::deleteAttachmentsByTextMessageId(qint64 textMessageId)
{
    clear();
    m_dao->deleteAttachmentsByTextMessageId(textMessageId);
}

void AttachmentCache::deleteAttachmentsByUserId(qint64 userId)
{
    clear();
    m_dao->deleteAttachmentsByUserId(userId);
}

QByteArray AttachmentCache::selectAttachmentPages(qint64 roomId, int pageSize)
{
    return m_attachmentSummaryChecksumCache.summaryChecksum(roomId, pageSize);
}

// Counts, state queries and id lists here are not cached and reach the database on each call.
qint64 AttachmentCache::selectAttachmentCount()
{
    return m_dao->selectAttachmentCount();
}

FlatSet<qint64> AttachmentCache::selectAttachmentIdsByAttachmentState(int attachmentState)
{
    return m_dao->selectAttachmentIdsByAttachmentState(attachmentState);
}

FlatSet<qint64> AttachmentCache::selectAllAttachmentIds()
{
    return m_dao->selectAllAttachmentIds();
}

qint64 AttachmentCache::selectNextAttachmentId()
{
    return m_dao->selectNextAttachmentId();
}

void AttachmentCache::clear()
{
    m_attachmentHash.clear();
    m_attachmentIdToLastModifiedCache.clear();
    m_attachmentSummaryChecksumCache.clear();
}

QString AttachmentCache::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("storage_cache_impl::AttachmentCache::toString")));
    builder.add(QStringLiteral("m_attachmentHash.toString()"), m_attachmentHash.toString());
    builder.add(QStringLiteral("m_attachmentIdToLastModifiedCache.size()"), m_attachmentIdToLastModifiedCache.size());
    builder.add(QStringLiteral("m_attachmentSummaryChecksumCache.size()"), m_attachmentSummaryChecksumCache.size());
    return builder.toString();
}

} // namespace storage_cache_impl
