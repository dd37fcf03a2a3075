#include "attachment_file_storage_impl/AttachmentFile.h"

#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "attachment_file_storage_impl/AttachmentUploadProgressEventSender.h"
#include "prime/GreenTimer.h"

namespace attachment_file_storage_impl {

AttachmentFile::AttachmentFile(qint64 attachmentId, AttachmentFileStorageImpl* storage)
    : m_attachmentId(attachmentId)
    , m_storage(storage)
    , m_file(storage->filePath(attachmentId))
    , m_idleTimer(new GreenTimer(this))
{
    connect(m_idleTimer, &GreenTimer::timeout, this, [this] { Q_EMIT deleteFromAttachmentFilePoolRequested(this); });
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleMillis);
    m_idleTimer->start();
}

bool AttachmentFile::openForWriting()
{
    if (m_file.isOpen()) {
        if (m_file.openMode().testFlag(QIODevice::WriteOnly))
            return true;
        m_file.close();
    }
    return m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

AppendAttachmentChunkError AttachmentFile::appendChunk(qint64 chunkOffset, const QByteArray& chunkData, qint64 fileSize)
{
    m_idleTimer->start();
    if (!openForWriting())
        return AppendAttachmentChunkError::FileWriteError;
    const qint64 size = m_file.size();
    // The last chunk again, for a file that is whole already: the answer to
    // the first one was lost (the server stopped before its commit). The
    // file is checked, not refused.
    if (size == fileSize && chunkOffset + chunkData.size() == fileSize && chunkOffset < size) {
        completeUpload();
        return AppendAttachmentChunkError::Ok;
    }
    if (chunkOffset != size)
        return AppendAttachmentChunkError::WrongChunkOffsetError;
    if (size + chunkData.size() > fileSize)
        return AppendAttachmentChunkError::ChunkDataTooLongError;
    if (!m_file.seek(chunkOffset) || m_file.pos() != chunkOffset)
        return AppendAttachmentChunkError::FileWriteError;
    if (m_file.write(chunkData) != chunkData.size())
        return AppendAttachmentChunkError::FileWriteError;
    if (!m_file.flush())
        return AppendAttachmentChunkError::FileWriteError;

    const qint64 newSize = m_file.size();
    if (auto* progressSender = AttachmentUploadProgressEventSender::instance(m_storage->server()))
        progressSender->onAttachmentChunkAppended(m_attachmentId, newSize);
    if (newSize > fileSize) {
        // Something else wrote to the file meanwhile: it is kept as it is for
        // a look, and this object leaves the pool.
        m_file.close();
        Q_EMIT deleteFromAttachmentFilePoolRequested(this);
        return AppendAttachmentChunkError::ChunkDataTooLongError;
    }
    if (newSize == fileSize)
        completeUpload();
    return AppendAttachmentChunkError::Ok;
}

void AttachmentFile::completeUpload()
{
    m_file.close();
    m_storage->verifyUploadedFile(m_attachmentId);
    Q_EMIT deleteFromAttachmentFilePoolRequested(this);
}

bool AttachmentFile::readChunk(qint64 offset, int length, QByteArray* out)
{
    m_idleTimer->start();
    if (offset < 0 || length < 0)
        return false;
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
        return false;
    if (!m_file.seek(offset) || m_file.pos() != offset)
        return false;
    // Never more than the file holds beyond offset: the length comes from a
    // client, and a buffer of its size would be allocated before reading.
    const qint64 available = qMax<qint64>(0, m_file.size() - offset);
    m_file.unsetError();
    const QByteArray bytes = m_file.read(qMin<qint64>(length, available));
    if (m_file.error() != QFileDevice::NoError)
        return false;
    *out = bytes;
    return true;
}

} // namespace attachment_file_storage_impl
