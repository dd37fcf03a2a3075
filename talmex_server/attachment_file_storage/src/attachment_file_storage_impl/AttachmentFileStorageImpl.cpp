#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"

#include "attachment/Attachment.h"
#include "attachment/AttachmentState.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "attachment_file_storage_impl/AttachmentChecksumCalculator.h"
#include "attachment_file_storage_impl/AttachmentFile.h"
#include "attachment_file_storage_impl/AttachmentFilePaths.h"
#include "attachment_file_storage_impl/AttachmentFilePool.h"
#include "attachment_file_storage_impl/EngineEventHandler.h"
#include "attachment_file_storage_impl/HostChildInstance.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RetriedWrite.h"
#include "misc/DataLayerException.h"
#include "misc/FileUtil.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <memory>

#include <unistd.h>

namespace attachment_file_storage_impl {

AttachmentFileStorageImpl* AttachmentFileStorageImpl::instance(QObject* parent)
{
    static const QString name = QStringLiteral("attachment_file_storage_impl::AttachmentFileStorageImpl::instance");
    return hostChildInstance<AttachmentFileStorageImpl>(parent, name);
}

AttachmentFileStorageImpl::AttachmentFileStorageImpl(QObject* server, AttachmentFileStorageHost* host)
    : AttachmentFileStorage(server)
    , m_server(server)
    , m_host(host)
    , m_attachmentFilePool(new AttachmentFilePool(this))
{
    new EngineEventHandler(this);
    // Before any client can reach the store, so no upload races the check.
    sweepUnownedFiles();
    resumeVerifications();
}

void AttachmentFileStorageImpl::verifyUploadedFile(qint64 attachmentId)
{
    // Nobody is there to repeat a move to verification that a lock or a full
    // disk refuses (the client was told its chunk is stored, and a failure
    // must not stop a start): it is tried until it is stored, and the check
    // begins then.
    AttachmentEngine* attachmentEngine = m_host->engine()->attachmentEngine();
    auto isMoved = std::make_shared<bool>(false);
    RetriedWrite::start(
        m_host->engine(), this, QStringLiteral("move to verification of attachmentId=%1").arg(attachmentId),
        [attachmentEngine, attachmentId, isMoved] {
            *isMoved = false;
            if (!(attachmentEngine->getAttachmentByAttachmentId(attachmentId).attachmentState()
                  == AttachmentState::UploadFromClientToServerInProgress))
                return;
            attachmentEngine->setAttachmentState(attachmentId,
                                                 AttachmentState::ChecksumVerificationOnServerSideInProgress);
            *isMoved = true;
        },
        [this, attachmentId, isMoved] {
            if (*isMoved)
                (new AttachmentChecksumCalculator(attachmentId, this))->start();
        });
}

void AttachmentFileStorageImpl::resumeVerifications()
{
    AttachmentEngine* attachmentEngine = m_host->engine()->attachmentEngine();
    const QList<qint64> verifying =
        attachmentEngine->getAttachmentIdsByAttachmentState(AttachmentState::ChecksumVerificationOnServerSideInProgress);
    for (qint64 attachmentId : verifying) {
        qInfo() << "Checking the checksum again of attachmentId=" << attachmentId;
        (new AttachmentChecksumCalculator(attachmentId, this))->start();
    }
    const QList<qint64> uploading =
        attachmentEngine->getAttachmentIdsByAttachmentState(AttachmentState::UploadFromClientToServerInProgress);
    for (qint64 attachmentId : uploading) {
        const QFileInfo file(filePath(attachmentId));
        if (!file.isFile() || file.size() != attachmentEngine->getAttachmentByAttachmentId(attachmentId).fileSize())
            continue;
        qInfo() << "The upload of attachmentId=" << attachmentId << "is whole: checking its checksum";
        verifyUploadedFile(attachmentId);
    }
}

QString AttachmentFileStorageImpl::filePath(qint64 attachmentId)
{
    return attachmentFilePathIn(m_host->attachmentsDir(), attachmentId);
}

QString AttachmentFileStorageImpl::thumbnailFilePath(qint64 attachmentId)
{
    return thumbnailFilePathOf(filePath(attachmentId));
}

bool AttachmentFileStorageImpl::deleteFile(qint64 attachmentId)
{
    const QString path = filePath(attachmentId);
    m_attachmentFilePool->releaseAttachmentFile(attachmentId);
    // The thumbnail goes with its file.
    bool isRemoved = false;
    for (const QString& each : {path, thumbnailFilePathOf(path)}) {
        if (!QFileInfo::exists(each))
            continue;
        if (!QFile::remove(each))
            return false;
        isRemoved = true;
    }
    if (isRemoved)
        removeEmptyHashFolders(folderOfFilePath(path));
    return true;
}

void AttachmentFileStorageImpl::removeEmptyHashFolders(const QString& folderPath) const
{
    // Drop the two hash folders when this was their last entry, deepest first.
    // The attachments folder itself always stays: it may be a mount point or
    // carry permissions set up by an administrator.
    const QString attachmentsDir = QDir::cleanPath(QFileInfo(m_host->attachmentsDir()).absoluteFilePath());
    QDir folder(folderPath);
    for (int level = 0; level < 2; ++level) {
        if (QDir::cleanPath(folder.absolutePath()) == attachmentsDir)
            break;
        if (!folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            break;
        const QString name = folder.dirName();
        if (!folder.cdUp() || !folder.rmdir(name))
            break;
    }
}

void AttachmentFileStorageImpl::removeStaleFiles(qint64 attachmentId)
{
    const QString path = filePath(attachmentId);
    if (!QFileInfo::exists(path) && !QFileInfo::exists(thumbnailFilePathOf(path)))
        return;
    qInfo() << "Removing the stale files of the new attachmentId=" << attachmentId;
    if (!deleteFile(attachmentId))
        qCritical() << "Cannot remove the stale files of attachmentId=" << attachmentId;
}

void AttachmentFileStorageImpl::sweepUnownedFiles()
{
    // A stop between the commit of a deletion and the removal of its files
    // (a kill, a power cut) leaves them with no row: they go now. Only what
    // lies in the store's own layout (two hash folders, a file and its
    // thumbnail) is looked at, and only the files of ids this database handed
    // out: any other file came with another database (a database file moved
    // aside or restored from an older copy makes a start on a new or older
    // one), and is kept for it.
    const QString attachmentsDir = m_host->attachmentsDir();
    if (QDir::isRelativePath(attachmentsDir) || !QFileInfo(attachmentsDir).isDir())
        return;
    QList<qint64> attachmentIds;
    qint64 nextAttachmentId = 1;
    try {
        attachmentIds = m_host->engine()->attachmentEngine()->getAllAttachmentIds();
        nextAttachmentId = m_host->engine()->attachmentEngine()->getNextAttachmentId();
    } catch (const DataLayerException& e) {
        qCritical().noquote() << "The attachment files no attachment owns are kept until the next start:"
                              << e.toString();
        return;
    }
    const QDir root(attachmentsDir);
    QSet<QString> owned;
    owned.reserve(attachmentIds.size());
    for (qint64 attachmentId : attachmentIds)
        owned.insert(root.relativeFilePath(filePath(attachmentId)));
    static const QRegularExpression storeLayout(QStringLiteral("^[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{36}(_thumb\\.png)?$"));
    // Taken whole before anything goes: the walk does not meet its own
    // removals. By the path of the attachment's file, its file and thumbnail.
    QHash<QString, QStringList> notOwned;
    QDirIterator files(attachmentsDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relativePath = root.relativeFilePath(path);
        const QRegularExpressionMatch match = storeLayout.match(relativePath);
        const qsizetype thumbnailSuffix = match.capturedStart(1);
        const QString ownerPath = thumbnailSuffix < 0 ? relativePath : relativePath.left(thumbnailSuffix);
        if (match.hasMatch() && !owned.contains(ownerPath))
            notOwned[ownerPath].append(path);
    }
    // Of those, the files of ids handed out (the walk over the ids ends once
    // each has been met).
    QStringList unowned;
    for (qint64 attachmentId = 1; attachmentId < nextAttachmentId && !notOwned.isEmpty(); ++attachmentId) {
        if (const auto found = notOwned.constFind(root.relativeFilePath(filePath(attachmentId)));
            found != notOwned.cend()) {
            unowned.append(found.value());
            notOwned.erase(found);
        }
    }
    int removedCount = 0;
    for (const QString& path : unowned) {
        if (!QFile::remove(path)) {
            qCritical() << "Cannot remove the attachment file no attachment owns:" << path;
            continue;
        }
        ++removedCount;
        removeEmptyHashFolders(folderOfFilePath(path));
    }
    if (removedCount > 0)
        qInfo().noquote() << "Removed" << removedCount << "attachment files and thumbnails that no attachment owns";
}

bool AttachmentFileStorageImpl::prepareFolderOf(const QString& path) const
{
    // An empty attachments folder would put the hash folders straight below
    // the file-system root (the path then starts with "/"), a relative one
    // below whatever the working directory is: both are refused.
    return !QDir::isRelativePath(m_host->attachmentsDir()) && ensureDirectoryExists(folderOfFilePath(path));
}

AppendAttachmentChunkError AttachmentFileStorageImpl::appendChunk(qint64 attachmentId, qint64 chunkOffset,
                                                                  const QByteArray& chunkData, qint64 fileSize)
{
    if (!prepareFolderOf(filePath(attachmentId)))
        return AppendAttachmentChunkError::FileWriteError;
    return m_attachmentFilePool->attachmentFile(attachmentId)->appendChunk(chunkOffset, chunkData, fileSize);
}

bool AttachmentFileStorageImpl::readChunk(qint64 attachmentId, qint64 offset, int length, QByteArray* out)
{
    return m_attachmentFilePool->attachmentFile(attachmentId)->readChunk(offset, length, out);
}

bool AttachmentFileStorageImpl::writeWholeFile(qint64 attachmentId, const QByteArray& data)
{
    const QString path = filePath(attachmentId);
    if (!prepareFolderOf(path))
        return false;
    m_attachmentFilePool->releaseAttachmentFile(attachmentId);
    return FileUtil::writeAll(path, data);
}

bool AttachmentFileStorageImpl::importFile(qint64 attachmentId, const QSharedPointer<QFile>& sourceFile)
{
    if (sourceFile.isNull())
        return false;
    const QString path = filePath(attachmentId);
    if (!prepareFolderOf(path))
        return false;
    // A source on the store's file system (the web uploads' part files are)
    // becomes the attachment's file under a second name, without a copy.
    const QString source = sourceFile->fileName();
    if (!source.isEmpty() && !QFileInfo::exists(path)
        && ::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    return sourceFile->copy(path);
}

bool AttachmentFileStorageImpl::linkFile(qint64 attachmentId, qint64 storedAttachmentId)
{
    const QString source = filePath(storedAttachmentId);
    const QString path = filePath(attachmentId);
    if (!QFileInfo(source).isFile() || QFileInfo::exists(path) || !prepareFolderOf(path))
        return false;
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    return QFile::copy(source, path);
}

bool AttachmentFileStorageImpl::writeThumbnail(qint64 attachmentId, const QByteArray& thumbnailImageData)
{
    const QString path = thumbnailFilePath(attachmentId);
    if (thumbnailImageData.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    if (!prepareFolderOf(path))
        return false;
    return FileUtil::writeAll(path, thumbnailImageData);
}

bool AttachmentFileStorageImpl::readThumbnail(qint64 attachmentId, QByteArray* out)
{
    const QFileInfo fileInfo(thumbnailFilePath(attachmentId));
    if (!fileInfo.isFile())
        return false;
    return FileUtil::readAll(fileInfo.absoluteFilePath(), out);
}

} // namespace attachment_file_storage_impl
