#include "attachment_file_storage_impl/AttachmentChecksumCalculator.h"

#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RetriedWrite.h"
#include "file_hash_calculator/FileHashCalculator.h"
#include "messages/ChangeEventMessages.h"

#include <QCryptographicHash>
#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentChecksumCalculator::AttachmentChecksumCalculator(qint64 attachmentId, AttachmentFileStorageImpl* storage)
    : QObject(storage)
    , m_attachmentId(attachmentId)
    , m_storage(storage)
{
}

void AttachmentChecksumCalculator::start()
{
    auto* hasher = new FileHashCalculator(QCryptographicHash::Sha1, m_storage->filePath(m_attachmentId), 0, -1, this);
    connect(hasher, &FileHashCalculator::progress, this, &AttachmentChecksumCalculator::onFileHashCalculatorProgress);
    connect(hasher, &FileHashCalculator::finished, this, &AttachmentChecksumCalculator::onFileHashCalculatorFinished);
    hasher->start();
}

void AttachmentChecksumCalculator::onFileHashCalculatorProgress(qint64 bytesProcessed, qint64 bytesTotal)
{
    const Attachment attachment =
        m_storage->host()->engine()->attachmentEngine()->getAttachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << m_attachmentId;
        return;
    }
    const client_server_protocol::AttachmentUploadProgressEvent event(m_attachmentId, bytesProcessed);
    m_storage->host()->sendToClientsOfRoom(attachment.roomId(), event);
}

void AttachmentChecksumCalculator::onFileHashCalculatorFinished()
{
    auto* hasher = qobject_cast<FileHashCalculator*>(sender());
    if (hasher == nullptr) {
        qCritical() << "FileHashCalculator expected";
        deleteLater();
        return;
    }
    const bool isHashed = hasher->error() == FileHashCalculatorError::NoError;
    if (!isHashed)
        qCritical() << "Cannot verify the checksum of attachmentId=" << m_attachmentId << ":" << hasher->error().name();
    const QByteArray hash = hasher->result();
    // The verdict is the only record that the file was checked: a lock or a
    // full disk delays it until it is stored, and the run ends only then.
    RetriedWrite::start(
        m_storage->host()->engine(), this,
        QStringLiteral("write of the checksum verdict of attachmentId=%1").arg(m_attachmentId),
        [this, isHashed, hash] { storeVerdict(isHashed, hash); }, [this] { deleteLater(); });
}

void AttachmentChecksumCalculator::storeVerdict(bool isHashed, const QByteArray& hash)
{
    AttachmentEngine* attachmentEngine = m_storage->host()->engine()->attachmentEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << m_attachmentId;
        return;
    }
    // A verdict is for the file that was in verification: one that another
    // change moved on meanwhile (the verification's own state was never
    // stored, or the attachment was changed) keeps its state.
    if (!(attachment.attachmentState() == AttachmentState::ChecksumVerificationOnServerSideInProgress)) {
        qInfo() << "The checksum verdict is dropped, attachmentId=" << m_attachmentId
                << "is no longer in verification:" << attachment.attachmentState().name();
        return;
    }
    if (!isHashed) {
        // Without a verdict the attachment would wait in verification for
        // good; the client sees the failure and can upload again.
        attachmentEngine->setAttachmentState(m_attachmentId, AttachmentState::ChecksumVerificationOnServerSideFailed);
        return;
    }
    const bool isEqual = hash == attachment.fileChecksum();
    const AttachmentState newState = isEqual ? AttachmentState::ReadyForDownloadFromServerToClient
                                             : AttachmentState::ChecksumVerificationOnServerSideMismatch;
    attachmentEngine->setAttachmentState(m_attachmentId, newState);
    if (!isEqual)
        qCritical().noquote() << newState.name() + QLatin1Char(':') + attachment.fileName() + QLatin1Char(':')
                + m_storage->filePath(m_attachmentId);
}

} // namespace attachment_file_storage_impl
