#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// Walks directory trees depth first and pre-order, one entry per call: a
// directory comes before its contents, its contents before its later
// siblings, and the roots in the order given. Links to directories are
// followed, except into a directory that is already being walked above the
// link (a loop), which is returned but not listed again.
class DirectoryWalker {
public:
    explicit DirectoryWalker(const QStringList& rootPaths);

    // The next file (FIFOs, sockets and devices too) or directory, hidden
    // ones left out; an empty QFileInfo (empty file path) when
    // the walk is over. Entries that vanished since their directory was
    // listed are skipped.
    QFileInfo next();

private:
    struct PendingList {
        QString canonicalDirPath; // the listed directory; empty for the roots
        QFileInfoList entries;
    };

    bool isBeingWalked(const QString& canonicalDirPath) const;

    QList<PendingList> m_stack;
};
