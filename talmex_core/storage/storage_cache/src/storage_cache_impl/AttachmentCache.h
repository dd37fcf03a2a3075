/*
 * Declares the attachment DAO that sits in front of another AttachmentDao and answers by-id,
 * by-message and per-room reads from memory. clear and toString serve the storage cache's emptying
 * and debug text.
 */
#pragma once

#include "storage_api/AttachmentDao.h"
#include "storage_cache_impl/AttachmentHash.h"
#include "storage_cache_impl/EntityIdToLastModifiedCache.h"
#include "storage_cache_impl/SummaryChecksumCache.h"

#include <QString>

namespace storage_cache_impl {

// Attachments through memory: the recently used ones, each message's
// attachment ids, each room's ids with last-modified times and the room's
// page checksums. Single writes reach the database first; the bulk deletes
// empty the memory before they call it.
class AttachmentCache : public AttachmentDao {
public:
    // The dao serves every database access and both per-room loaders, so it must outlive this
    // object.
    explicit AttachmentCache(AttachmentDao* dao);
    ~AttachmentCache() override;

    qint64 nextAttachmentId() override;
    void insertAttachment(const Attachment& attachment) override;
    void updateAttachment(const Attachment& attachment) override;
    void deleteAttachmentByAttachmentId(qint64 attachmentId) override;
    void deleteAttachmentsByRoomId(qint64 roomId) override;
    Attachment selectAttachmentByAttachmentId(qint64 attachmentId) override;
    AttachmentSet selectAttachmentsByTextMessageId(qint64 textMessageId) override;
    AttachmentSet selectAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds) override;
    QMap<qint64, qint64> selectAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                          const EntityIdRange& range) override;
    QMap<qint64, qint64> selectAttachmentIdToLastModifiedByRoomId(qint64 roomId) override;
    FlatSet<qint64> selectAttachmentIdsByUserId(qint64 userId) override;
    void deleteAttachmentsByTextMessageId(qint64 textMessageId) override;
    void deleteAttachmentsByUserId(qint64 userId) override;
    QByteArray selectAttachmentPages(qint64 roomId, int pageSize) override;
    qint64 selectAttachmentCount() override;
    FlatSet<qint64> selectAttachmentIdsByAttachmentState(int attachmentState) override;
    FlatSet<qint64> selectAllAttachmentIds() override;
    qint64 selectNextAttachmentId() override;

    // Drops all three layers; each refills from the database on use.
    void clear();
    QString toString() const;

private:
    AttachmentDao* m_dao;
    // Single attachments and per-message id lists.
    AttachmentHash m_attachmentHash;
    // Per room, every attachment id with its last-modified time, loaded from m_dao.
    EntityIdToLastModifiedCache m_attachmentIdToLastModifiedCache;
    // Per room, page checksums built from this object's selectAttachmentIdToLastModifiedByRoomId.
    SummaryChecksumCache m_attachmentSummaryChecksumCache;
};

} // namespace storage_cache_impl
