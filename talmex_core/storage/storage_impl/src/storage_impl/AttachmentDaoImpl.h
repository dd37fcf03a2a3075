/*
 * Declares the SQLite-backed attachment data-access object. It keeps a DaoContext pointer for the
 * database, the statement cache and the id counter. This class does not delete the context, so the
 * context must outlive it; each override runs one or a few statements through it.
 */
#pragma once

#include "storage_api/AttachmentDao.h"

namespace storage_impl {

class DaoContext;

// Attachments in the table ATTACHMENT.
class AttachmentDaoImpl : public AttachmentDao {
public:
    // The constructor runs the table and index creation through the context.
    explicit AttachmentDaoImpl(DaoContext* context);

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

private:
    // Not owned: this class declares no destructor that frees it.
    DaoContext* m_context;
};

} // namespace storage_impl
