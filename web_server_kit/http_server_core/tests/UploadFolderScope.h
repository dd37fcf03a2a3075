#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace http_test {

// Points TMPDIR at a folder of its own while alive, so the temporary files of
// uploads can be counted. A temporary file may have no name on disk until one
// is asked for, so files held open in the folder count as well as named ones.
class UploadFolderScope {
public:
    UploadFolderScope()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~UploadFolderScope() { qputenv("TMPDIR", m_previous); }

    QString path() const { return m_dir.path(); }

    int fileCount() const
    {
        int count = int(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size());
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            // Named files are counted above already.
            if (target.startsWith(m_dir.path() + QLatin1Char('/')) && !QFile::exists(target))
                ++count;
        }
        return count;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace http_test
