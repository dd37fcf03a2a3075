/*
 * Ties each monitor to the one shared processor worker, storing every sample the worker sends and
 * re-emitting changed.
 */
#include "CpuUseInfoMonitorImpl.h"

#include "impl/CpuUseInfoWorker.h"

namespace system_info_kit_impl {

CpuUseInfoMonitorImpl::CpuUseInfoMonitorImpl(QObject* parent)
    : CpuUseInfoMonitor(parent)
    , m_worker(CpuUseInfoWorker::instance())
{
    connect(m_worker, &CpuUseInfoWorker::cpuUseInfoChanged, this, &CpuUseInfoMonitorImpl::onCpuUseInfoChanged);
    m_worker->checkState();
}

CpuUseInfoMonitorImpl::~CpuUseInfoMonitorImpl()
{
    // Null if the worker was already deleted. The check is deferred because this monitor's
    // connection lasts until the QObject base destructor runs.
    if (m_worker) {
        m_worker->scheduleStateCheck();
    }
}

const CpuUseInfo& CpuUseInfoMonitorImpl::cpuUseInfo() const
{
    return m_cpuUseInfo;
}

void CpuUseInfoMonitorImpl::onCpuUseInfoChanged(const CpuUseInfo& cpuUseInfo)
{
    m_cpuUseInfo = cpuUseInfo;
    Q_EMIT changed();
}

} // namespace system_info_kit_impl
