/*
 * Runs one sampling thread per path. findOrCreate reuses a live worker among the application
 * object's direct children or makes a new one. sample() sums file sizes and reads the volume's
 * totals. The overrides emit each sample and retire the worker once it has no receivers.
 */
#include "DiskUseInfoWorker.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStorageInfo>

namespace system_info_kit_impl {

namespace {

const QString kObjectName = QStringLiteral("DiskUseInfoWorker");

} // namespace

DiskUseInfoWorker* DiskUseInfoWorker::findOrCreate(const QString& path)
{
    // Only direct children still named kObjectName count, so a worker whose name
    // stoppedForLackOfReceivers cleared is skipped.
    const QList<DiskUseInfoWorker*> workers =
        QCoreApplication::instance()->findChildren<DiskUseInfoWorker*>(kObjectName, Qt::FindDirectChildrenOnly);
    for (DiskUseInfoWorker* worker : workers) {
        if (worker->m_path == path) {
            return worker;
        }
    }
    return new DiskUseInfoWorker(path);
}

DiskUseInfoWorker::DiskUseInfoWorker(const QString& path)
    : SamplingWorker(QCoreApplication::instance())
    , m_path(path)
{
    // The signal is emitted from the sampling thread, so queued delivery needs the type
    // registered.
    qRegisterMetaType<DiskUseInfo>("DiskUseInfo");
    setObjectName(kObjectName);
}

DiskUseInfoWorker::~DiskUseInfoWorker()
{
    stop();
}

DiskUseInfo DiskUseInfoWorker::sample(const QString& path, const std::function<bool()>& interrupted)
{
    const QFileInfo info(path);
    qint64 used = 0;
    if (info.isFile()) {
        used = info.size();
    } else if (info.isDir()) {
        // Without QDir::Hidden, hidden files and directories are skipped, and NoSymLinks skips
        // links. In the test tree this gives a.bin 100 + sub/b.bin 20 + sub/deeper/c.bin 3 = 123.
        QDirIterator it(path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (interrupted()) {
                return DiskUseInfo();
            }
            it.next();
            used += it.fileInfo().size();
        }
    } else {
        return DiskUseInfo();
    }
    const QStorageInfo volume(path);
    return DiskUseInfo(path, volume.bytesTotal(), volume.bytesFree(), used);
}

void DiskUseInfoWorker::sampleAndEmit()
{
    Q_EMIT diskUseInfoChanged(sample(m_path, [this] { return interrupted(); }));
}

bool DiskUseInfoWorker::hasReceivers() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&DiskUseInfoWorker::diskUseInfoChanged));
}

void DiskUseInfoWorker::stoppedForLackOfReceivers()
{
    // Out of the look-up at once: a monitor created before the deferred
    // deletion runs must get a live worker of its own.
    setObjectName(QString());
    deleteLater();
}

} // namespace system_info_kit_impl
