/*
 * Reads a whole file and replaces one atomically, logging each failure and reporting it as false,
 * and raises the soft limit of open descriptors.
 */
#include "misc/FileUtil.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <limits>

#include <sys/resource.h>

namespace FileUtil {

bool readAll(const QString& path, QByteArray* out)
{
    QFile file(path);
    if (!file.exists()) {
        qCritical() << "File does not exist:" << path << ".";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file:" << path << ".";
        return false;
    }
    constexpr qint64 kChunkSize = 16384;
    QByteArray content;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    // Reads in 16384-byte chunks until read() returns 0 at end of file; a negative return stops
    // with out unchanged.
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunkSize);
        if (n < 0) {
            qCritical() << "file.read(..) failed;";
            return false;
        }
        if (n == 0)
            break;
        content.append(chunk.constData(), n);
    }
    *out = content;
    return true;
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    qint64 written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from the offset until all is
    // written or a write fails; empty data skips it and commits an empty file.
    while (ok && written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n < 0)
            ok = false;
        else
            written += n;
    }
    // commit() flushes, syncs and renames over the old file; on any earlier
    // failure the temporary file is dropped and the old content stays.
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok) {
        qCritical() << "Cannot write file:" << path << ".";
        return false;
    }
    return true;
}

qint64 raiseOpenFileLimit()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    // Only the soft limit is raised, up to the hard one; if setrlimit fails, the limit still in
    // force is returned.
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited limit becomes the largest qint64 rather than being cast.
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(limit.rlim_cur);
}

} // namespace FileUtil
