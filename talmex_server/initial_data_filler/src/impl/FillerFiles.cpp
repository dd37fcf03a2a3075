/*
 * Guards every read of fill material: a path is accepted only when stat reports a regular file,
 * and reading stops at a byte bound. isMaterialFile filters the entries of a directory walk by
 * suffix and type. readRegularFile checks type and size before opening, then reads in chunks, so a
 * file that grows after the check is still held to the bound. Each refusal is logged as critical
 * together with the path.
 */
#include "impl/FillerFiles.h"

#include <QDebug>
#include <QFile>

#include <sys/stat.h>

namespace initial_data_filler_impl {

namespace {

// The file's size when it is a regular file, else -1.
qint64 regularFileSize(const QString& filePath)
{
    struct stat status {};
    // stat follows links, so a link to a regular file passes. A failed stat, for a missing file or
    // one without permission, counts as not regular.
    if (::stat(QFile::encodeName(filePath).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return qint64(status.st_size);
}

} // namespace

bool isRegularFile(const QString& filePath)
{
    return regularFileSize(filePath) >= 0;
}

namespace {

void logNotRegular(const QString& filePath)
{
    qCritical() << "Not a regular file, skipped:" << filePath;
}

} // namespace

bool isMaterialFile(const QFileInfo& entry, const QString& suffix)
{
    // The suffix compares without case, so "TXT" matches "txt". With no suffix requested, a
    // directory is skipped without a log because the walk only passes through it.
    const bool isNamedLikeMaterial = suffix.isEmpty() || entry.suffix().compare(suffix, Qt::CaseInsensitive) == 0;
    if (!isNamedLikeMaterial || (entry.isDir() && suffix.isEmpty()))
        return false;
    if (!isRegularFile(entry.absoluteFilePath())) {
        logNotRegular(entry.absoluteFilePath());
        return false;
    }
    return true;
}

bool readRegularFile(const QString& filePath, qint64 maxBytes, QByteArray* out)
{
    const qint64 size = regularFileSize(filePath);
    if (size < 0) {
        logNotRegular(filePath);
        return false;
    }
    if (size > maxBytes) {
        qCritical().noquote() << QStringLiteral("File of %1 bytes, over the bound of %2, skipped: %3")
                                     .arg(size)
                                     .arg(maxBytes)
                                     .arg(filePath);
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file:" << filePath;
        return false;
    }
    // The file may have grown since: no more than the bound is read.
    constexpr qint64 kChunkBytes = 64 * 1024;
    QByteArray bytes;
    // Reserves the size that stat reported; the reads may still return fewer bytes if the file has
    // shrunk.
    bytes.reserve(size);
    for (;;) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
        // Checked after each 64 KiB chunk, so at most one chunk beyond the bound is held before
        // giving up.
        if (bytes.size() > maxBytes) {
            qCritical() << "File grew over its bound while read, skipped:" << filePath;
            return false;
        }
    }
    // An empty read ends the loop both at end of file and on error; the device's error state tells
    // the two apart.
    if (file.error() != QFileDevice::NoError) {
        qCritical() << "Cannot read file:" << filePath << file.errorString();
        return false;
    }
    *out = std::move(bytes);
    return true;
}

} // namespace initial_data_filler_impl
