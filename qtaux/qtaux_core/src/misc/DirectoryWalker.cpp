#include "misc/DirectoryWalker.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

DirectoryWalker::DirectoryWalker(const QStringList& rootPaths, std::function<bool()> isStopRequested)
    : m_isStopRequested(std::move(isStopRequested))
{
    QFileInfoList roots;
    for (const QString& path : rootPaths)
        roots.append(QFileInfo(path));
    m_stack.append(roots);
}

QFileInfo DirectoryWalker::next()
{
    while (!m_stack.isEmpty()) {
        if (m_isStopRequested && m_isStopRequested()) {
            m_stack.clear();
            break;
        }
        QFileInfoList& top = m_stack.last();
        if (top.isEmpty()) {
            m_stack.removeLast();
            continue;
        }
        QFileInfo entry = top.takeFirst();
        entry.refresh(); // it may have gone since its directory was listed
        if (!entry.exists())
            continue;
        if (entry.isDir() && isFirstVisit(entry.absoluteFilePath())) {
            const QDir dir(entry.absoluteFilePath());
            // System entries too (FIFOs, sockets, devices): a caller that
            // takes only regular files can say what it passed over.
            m_stack.append(dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort));
        }
        return entry;
    }
    return QFileInfo();
}

bool DirectoryWalker::isFirstVisit(const QString& dirPath)
{
    struct stat status = {};
    // A directory that cannot be looked at is not listed either.
    if (::stat(QFile::encodeName(dirPath).constData(), &status) != 0)
        return false;
    const std::pair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
    if (m_listedDirectories.contains(identity))
        return false;
    m_listedDirectories.insert(identity);
    return true;
}
