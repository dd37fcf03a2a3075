#include "misc/DirectoryWalker.h"

#include <QDir>

DirectoryWalker::DirectoryWalker(const QStringList& rootPaths)
{
    PendingList roots;
    for (const QString& path : rootPaths)
        roots.entries.append(QFileInfo(path));
    m_stack.append(roots);
}

QFileInfo DirectoryWalker::next()
{
    while (!m_stack.isEmpty()) {
        PendingList& top = m_stack.last();
        if (top.entries.isEmpty()) {
            m_stack.removeLast();
            continue;
        }
        QFileInfo entry = top.entries.takeFirst();
        entry.refresh(); // it may have gone since its directory was listed
        if (!entry.exists())
            continue;
        if (entry.isDir()) {
            // The stack holds exactly the directories above this entry, so a
            // canonical path found there means a link back into the walk.
            const QString canonicalPath = entry.canonicalFilePath();
            if (!isBeingWalked(canonicalPath)) {
                const QDir dir(entry.absoluteFilePath());
                // System entries too (FIFOs, sockets, devices): a caller
                // that takes only regular files can say what it passed over.
                m_stack.append(PendingList{canonicalPath, dir.entryInfoList(QDir::AllEntries | QDir::System
                                                                                | QDir::NoDotAndDotDot,
                                                                            QDir::NoSort)});
            }
        }
        return entry;
    }
    return QFileInfo();
}

bool DirectoryWalker::isBeingWalked(const QString& canonicalDirPath) const
{
    for (const PendingList& pending : m_stack) {
        if (!pending.canonicalDirPath.isEmpty() && pending.canonicalDirPath == canonicalDirPath)
            return true;
    }
    return false;
}
