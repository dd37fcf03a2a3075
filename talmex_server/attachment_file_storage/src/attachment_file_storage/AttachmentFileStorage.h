#pragma once

#include "messages/AppendAttachmentChunkError.h"

#include <QObject>
#include <QSharedPointer>

class QFile;

// The bytes of every attachment, one file each, below the attachments folder
// of the server, plus one optional thumbnail image beside each file. Main
// thread only.
//
// Chunk rules of an upload: a chunk must start exactly at the file's current
// size (so an interrupted upload resumes where the file ends) and must not
// take the file past the attachment's declared size; a refused chunk writes
// nothing. When the file reaches the declared size it is closed, the
// attachment moves to ChecksumVerificationOnServerSideInProgress and the
// file's SHA-1 is checked against the declared checksum off the main thread,
// ending in ReadyForDownloadFromServerToClient, ChecksumVerificationOnServerSideMismatch
// or, when the file cannot be hashed, ChecksumVerificationOnServerSideFailed.
// The room's clients receive upload-progress events meanwhile. The last
// chunk sent again for a file that is whole already (its answer was lost)
// starts the check instead of being refused. At start-up, attachments left in
// verification, and uploads whose file holds the whole declared size, are
// checked again.
class AttachmentFileStorage : public QObject {
public:
    explicit AttachmentFileStorage(QObject* parent);

    // The store of this server object, created with it as parent on the
    // first call. The parent must implement AttachmentFileStorageHost;
    // otherwise the call is logged and returns nullptr.
    static AttachmentFileStorage* instance(QObject* parent);

    // Where the attachment's file is (or would be); touches nothing on disk.
    virtual QString filePath(qint64 attachmentId) = 0;
    // Removes the file and its thumbnail (true when there are none) and the
    // hash folders they leave empty.
    virtual bool deleteFile(qint64 attachmentId) = 0;
    // Appends one uploaded chunk; fileSize is the attachment's declared size.
    // Returns Ok, WrongChunkOffsetError, ChunkDataTooLongError or
    // FileWriteError; the caller checks that the attachment exists and is in
    // UploadFromClientToServerInProgress.
    virtual AppendAttachmentChunkError appendChunk(qint64 attachmentId, qint64 chunkOffset, const QByteArray& chunkData,
                                                   qint64 fileSize) = 0;
    // At most length bytes from offset (fewer at the end of the file, none
    // past it) into out. False, with out untouched, when the file cannot be
    // opened or read, or offset or length is negative.
    virtual bool readChunk(qint64 attachmentId, qint64 offset, int length, QByteArray* out) = 0;
    // Writes data as the whole file, replacing an existing one.
    virtual bool writeWholeFile(qint64 attachmentId, const QByteArray& data) = 0;
    // Copies the source file (an empty one too) into place, or gives it a
    // second name there when it lies on the same file system (so it must not
    // be written to afterwards); false when the attachment already has a
    // file or the source is missing.
    virtual bool importFile(qint64 attachmentId, const QSharedPointer<QFile>& sourceFile) = 0;
    // Gives the attachment the very file of another one, stored once under
    // both (a second name of it; a copy where the file system has no such
    // names); false when the attachment already has a file or the other has
    // none. Imported and written files are never changed in place, so
    // neither attachment sees a change of the other.
    virtual bool linkFile(qint64 attachmentId, qint64 storedAttachmentId) = 0;
    // Writes the thumbnail image as it is.
    virtual bool writeThumbnail(qint64 attachmentId, const QByteArray& thumbnailImageData) = 0;
    // False when the attachment has no thumbnail file or it cannot be read.
    virtual bool readThumbnail(qint64 attachmentId, QByteArray* out) = 0;
};
