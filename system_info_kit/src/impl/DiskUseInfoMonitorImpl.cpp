/*
 * Ties each monitor to the worker for its path, which is found or created by that path, and stores
 * every sample the worker sends before re-emitting changed. On destruction it asks a still-living
 * worker to re-check its state once the connection is gone.
 */
#include "DiskUseInfoMonitorImpl.h"

#include "impl/DiskUseInfoWorker.h"

namespace system_info_kit_impl {

DiskUseInfoMonitorImpl::DiskUseInfoMonitorImpl(const QString& path, QObject* parent)
    : DiskUseInfoMonitor(path, parent)
    , m_worker(DiskUseInfoWorker::findOrCreate(path))
{
    connect(m_worker, &DiskUseInfoWorker::diskUseInfoChanged, this, &DiskUseInfoMonitorImpl::onDiskUseInfoChanged);
    m_worker->checkState();
}

DiskUseInfoMonitorImpl::~DiskUseInfoMonitorImpl()
{
    if (m_worker) {
        m_worker->scheduleStateCheck();
    }
}

const DiskUseInfo& DiskUseInfoMonitorImpl::diskUseInfo() const
{
    return m_diskUseInfo;
}

void DiskUseInfoMonitorImpl::onDiskUseInfoChanged(const DiskUseInfo& diskUseInfo)
{
    m_diskUseInfo = diskUseInfo;
    Q_EMIT changed();
}

} // namespace system_info_kit_impl
