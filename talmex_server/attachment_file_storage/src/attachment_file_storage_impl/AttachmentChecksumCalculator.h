#pragma once

#include <QByteArray>
#include <QObject>

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// Hashes a completed upload on the file-hashing thread and moves the
// attachment on: ReadyForDownloadFromServerToClient when the SHA-1 equals the
// declared checksum, ChecksumVerificationOnServerSideMismatch when it does
// not, ChecksumVerificationOnServerSideFailed when the file cannot be hashed.
// The room's clients see the hashing progress. A verdict that cannot be
// stored at once (a lock, a full disk) is stored again until it is; an
// attachment that is no longer in verification by then keeps its state. A
// child of the store, so a run still going when the store goes is stopped;
// it deletes itself once the verdict is stored.
class AttachmentChecksumCalculator : public QObject {
public:
    AttachmentChecksumCalculator(qint64 attachmentId, AttachmentFileStorageImpl* storage);

    void start();

private:
    void onFileHashCalculatorProgress(qint64 bytesProcessed, qint64 bytesTotal);
    void onFileHashCalculatorFinished();
    void storeVerdict(bool isHashed, const QByteArray& hash);

    qint64 m_attachmentId;
    AttachmentFileStorageImpl* m_storage;
};

} // namespace attachment_file_storage_impl
