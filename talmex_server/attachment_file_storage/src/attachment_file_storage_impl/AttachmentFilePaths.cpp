/*
 * Builds the on-disk paths of attachment files and their thumbnails, and creates the folders that
 * hold them. The path functions only compute strings and never touch the disk.
 */
#include "attachment_file_storage_impl/AttachmentFilePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

namespace attachment_file_storage_impl {

QString attachmentFilePathIn(const QString& attachmentsDir, qint64 attachmentId)
{
    char idBytes[sizeof(qint64)];
    // The id is hashed as its 8 little-endian bytes, so the same id gives the same path on hosts
    // of either byte order.
    qToLittleEndian<qint64>(attachmentId, idBytes);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(idBytes, sizeof idBytes), QCryptographicHash::Sha1).toHex());
    return attachmentsDir + QLatin1Char('/') + QStringView(hash).left(2) + QLatin1Char('/')
        + QStringView(hash).mid(2, 2) + QLatin1Char('/') + QStringView(hash).mid(4);
}

QString thumbnailFilePathOf(const QString& attachmentFilePath)
{
    return attachmentFilePath + QStringLiteral("_thumb.png");
}

QString folderOfFilePath(const QString& filePath)
{
    // With no "/" in the path, lastIndexOf gives -1, and left(-1) returns the whole string
    // unchanged.
    return filePath.left(filePath.lastIndexOf(QLatin1Char('/')));
}

bool ensureDirectoryExists(const QString& folderPath)
{
    if (QDir::isRelativePath(folderPath))
        return false;
    if (QFileInfo(folderPath).isDir())
        return true;
    const QString absolutePath = QFileInfo(folderPath).absoluteFilePath();
    QDir().mkpath(absolutePath);
    return QFileInfo(absolutePath).isDir();
}

} // namespace attachment_file_storage_impl
