/*
 * Keeps one AttachmentFile per attachment id and creates it on first request. Each file's removal
 * signal is wired back to the pool, which then drops the hash entry and schedules the object's
 * deletion.
 */
#include "attachment_file_storage_impl/AttachmentFilePool.h"

#include "attachment_file_storage_impl/AttachmentFile.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"

#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentFilePool::AttachmentFilePool(AttachmentFileStorageImpl* storage) : QObject(storage), m_storage(storage)
{
    qRegisterMetaType<AttachmentFile*>("attachment_file_storage_impl::AttachmentFile*");
}

AttachmentFilePool::~AttachmentFilePool()
{
    qDeleteAll(m_attachmentFiles);
}

AttachmentFile* AttachmentFilePool::attachmentFile(qint64 attachmentId)
{
    // operator[] inserts a null entry for an unknown id, and that entry is filled at once, so one
    // lookup serves both the check and the insert.
    AttachmentFile*& entry = m_attachmentFiles[attachmentId];
    if (entry == nullptr) {
        entry = new AttachmentFile(attachmentId, m_storage);
        connect(entry, &AttachmentFile::deleteFromAttachmentFilePoolRequested, this,
                &AttachmentFilePool::onDeleteFromAttachmentFilePoolRequested);
    }
    return entry;
}

AttachmentFile* AttachmentFilePool::existingAttachmentFile(qint64 attachmentId) const
{
    return m_attachmentFiles.value(attachmentId, nullptr);
}

void AttachmentFilePool::releaseAttachmentFile(qint64 attachmentId)
{
    if (AttachmentFile* file = existingAttachmentFile(attachmentId))
        onDeleteFromAttachmentFilePoolRequested(file);
}

void AttachmentFilePool::onDeleteFromAttachmentFilePoolRequested(AttachmentFile* sender)
{
    // Entries are matched by pointer rather than by id, so a request from an object that is no
    // longer pooled removes nothing.
    m_attachmentFiles.removeIf([sender](const auto& entry) { return entry.value() == sender; });
    // deleteLater rather than delete: the request may arrive while the sender is still inside its
    // own signal emission.
    sender->deleteLater();
    qDebug() << "AttachmentFile-s count:" << m_attachmentFiles.size();
}

} // namespace attachment_file_storage_impl
