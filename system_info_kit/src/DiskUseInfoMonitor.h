#pragma once

#include <QObject>
#include <QString>

class DiskUseInfo;

// The latest figures of the volume that holds a path and of the bytes that the
// path occupies, sampled once a second by a background thread shared by every
// monitor of the same path.
class DiskUseInfoMonitor : public QObject {
    Q_OBJECT
public:
    // The path is stored with native separators; finds or creates the
    // sampling thread of that path and starts it if needed.
    static DiskUseInfoMonitor* create(const QString& path, QObject* parent);

    // The latest sample: null before the first one and while the path names
    // neither a file nor a directory.
    virtual const DiskUseInfo& diskUseInfo() const = 0;

    const QString& path() const { return m_path; }

Q_SIGNALS:
    void changed();

protected:
    DiskUseInfoMonitor(const QString& path, QObject* parent);

private:
    QString m_path;
};
