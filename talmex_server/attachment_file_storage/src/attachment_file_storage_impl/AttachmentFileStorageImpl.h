#pragma once

#include "attachment_file_storage/AttachmentFileStorage.h"

class AttachmentFileStorageHost;

namespace attachment_file_storage_impl {

class AttachmentFilePool;

class AttachmentFileStorageImpl : public AttachmentFileStorage {
    Q_OBJECT
public:
    // The store among the direct children of parent, created on first use.
    static AttachmentFileStorageImpl* instance(QObject* parent);

    AttachmentFileStorageImpl(QObject* server, AttachmentFileStorageHost* host);

    QString filePath(qint64 attachmentId) override;
    bool deleteFile(qint64 attachmentId) override;
    AppendAttachmentChunkError appendChunk(qint64 attachmentId, qint64 chunkOffset, const QByteArray& chunkData,
                                           qint64 fileSize) override;
    bool readChunk(qint64 attachmentId, qint64 offset, int length, QByteArray* out) override;
    bool writeWholeFile(qint64 attachmentId, const QByteArray& data) override;
    bool importFile(qint64 attachmentId, const QSharedPointer<QFile>& sourceFile) override;
    bool linkFile(qint64 attachmentId, qint64 storedAttachmentId) override;
    bool writeThumbnail(qint64 attachmentId, const QByteArray& thumbnailImageData) override;
    bool readThumbnail(qint64 attachmentId, QByteArray* out) override;

    QString thumbnailFilePath(qint64 attachmentId);
    // Removes the file and the thumbnail of a new attachment, left by one of
    // the same id that the database no longer holds.
    void removeStaleFiles(qint64 attachmentId);
    // The whole file is there: the attachment moves to verification and the
    // file's checksum is checked off the main thread.
    void verifyUploadedFile(qint64 attachmentId);

    QObject* server() const { return m_server; }
    AttachmentFileStorageHost* host() const { return m_host; }
    AttachmentFilePool* attachmentFilePool() const { return m_attachmentFilePool; }

private:
    // Uploads that a stop cut short after their last chunk: those in
    // verification, and those still uploading whose file holds the whole
    // declared size, are checked (again).
    void resumeVerifications();
    // Removes the attachment files and thumbnails that no attachment owns.
    void sweepUnownedFiles();
    // Removes the file's two hash folders when they are left empty.
    void removeEmptyHashFolders(const QString& folderPath) const;
    // Creates the folder that will hold path; false unless the attachments
    // folder is an absolute path.
    bool prepareFolderOf(const QString& path) const;

    QObject* m_server;
    AttachmentFileStorageHost* m_host;
    AttachmentFilePool* m_attachmentFilePool;
};

} // namespace attachment_file_storage_impl
