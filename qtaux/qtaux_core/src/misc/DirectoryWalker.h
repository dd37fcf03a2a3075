#pragma once

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Walks directory trees depth first and pre-order, one entry per call: a
// directory comes before its contents, its contents before its later
// siblings, and the roots in the order given. Links to directories are
// followed, but each real directory (device and inode) is listed once: a
// link to one already listed (a loop, or a second way to the same folder) is
// returned but not listed again, so a walk lists at most as many folders as
// the trees hold, however their links double up.
class DirectoryWalker {
public:
    // isStopRequested, when given, is asked before each entry: once it
    // answers true the walk is over (a quit asked for meanwhile).
    explicit DirectoryWalker(const QStringList& rootPaths, std::function<bool()> isStopRequested = {});

    // The next file (FIFOs, sockets and devices too) or directory, hidden
    // ones left out; an empty QFileInfo (empty file path) when
    // the walk is over. Entries that vanished since their directory was
    // listed are skipped.
    QFileInfo next();

private:
    // Whether the directory at the path (links followed) is one not listed
    // yet; marks it as listed.
    bool isFirstVisit(const QString& dirPath);

    QList<QFileInfoList> m_stack;
    QSet<std::pair<quint64, quint64>> m_listedDirectories;
    std::function<bool()> m_isStopRequested;
};
