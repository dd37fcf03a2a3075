#pragma once

#include <QHash>
#include <QObject>

namespace attachment_file_storage_impl {

class AttachmentFile;
class AttachmentFileStorageImpl;

// The open attachment files, at most one object per attachment. A file
// object leaves the pool when its upload completes or overruns, or after
// 5 s without use; the pool deletes those still in it when it goes.
class AttachmentFilePool : public QObject {
public:
    explicit AttachmentFilePool(AttachmentFileStorageImpl* storage);
    ~AttachmentFilePool() override;

    // The attachment's file object, created when it has none.
    AttachmentFile* attachmentFile(qint64 attachmentId);
    // The pooled object of the attachment, or nullptr; creates nothing.
    AttachmentFile* existingAttachmentFile(qint64 attachmentId) const;
    int count() const { return int(m_attachmentFiles.size()); }
    // Lets go of the attachment's pooled object, if any, before its file is
    // removed or replaced on disk: a handle kept open would go on reading the
    // old bytes, and writing into a file that no longer has a name.
    void releaseAttachmentFile(qint64 attachmentId);

    void onDeleteFromAttachmentFilePoolRequested(AttachmentFile* sender);

private:
    AttachmentFileStorageImpl* m_storage;
    QHash<qint64, AttachmentFile*> m_attachmentFiles;
};

} // namespace attachment_file_storage_impl
