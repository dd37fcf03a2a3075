#pragma once

#include "messages/AppendAttachmentChunkError.h"

#include <QFile>
#include <QObject>

class GreenTimer;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// One attachment's file while it is in use: the handle stays open between
// chunks (and reads) that come less than 5 s apart, so an upload does not
// reopen its file for every chunk.
class AttachmentFile : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kIdleMillis = 5000;

    AttachmentFile(qint64 attachmentId, AttachmentFileStorageImpl* storage);

    AppendAttachmentChunkError appendChunk(qint64 chunkOffset, const QByteArray& chunkData, qint64 fileSize);
    bool readChunk(qint64 offset, int length, QByteArray* out);

    qint64 attachmentId() const { return m_attachmentId; }
    bool isOpen() const { return m_file.isOpen(); }
    QIODevice::OpenMode openMode() const { return m_file.openMode(); }

Q_SIGNALS:
    void deleteFromAttachmentFilePoolRequested(attachment_file_storage_impl::AttachmentFile* sender);

private:
    // Opens the file for appending; a handle that a read opened read-only is
    // reopened for writing.
    bool openForWriting();
    void completeUpload();

    qint64 m_attachmentId;
    AttachmentFileStorageImpl* m_storage;
    QFile m_file;
    GreenTimer* m_idleTimer;
};

} // namespace attachment_file_storage_impl
