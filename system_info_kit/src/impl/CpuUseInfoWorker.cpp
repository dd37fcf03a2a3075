/*
 * Keeps one processor worker per application object behind a mutex. instance() creates it on
 * demand, registers CpuUseInfo for cross-thread signals and queues its deletion for when the
 * application object goes. Each sample from ProcSampler is emitted to all connected monitors.
 */
#include "CpuUseInfoWorker.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMutex>

#include <utility>

namespace system_info_kit_impl {

namespace {

// The worker lives until the application object goes; a later call, under a
// later application object, creates a new one.
QBasicMutex g_taskManagerMutex;
CpuUseInfoWorker* g_instance = nullptr;

void destroyCpuUseInfoWorkerInstance()
{
    CpuUseInfoWorker* instance = nullptr;
    {
        const QMutexLocker locker(&g_taskManagerMutex);
        // Taken out under the lock and deleted outside it. g_instance is left null, so a later
        // instance() call builds a new worker.
        std::swap(instance, g_instance);
    }
    delete instance;
}

} // namespace

CpuUseInfoWorker* CpuUseInfoWorker::instance()
{
    const QMutexLocker locker(&g_taskManagerMutex);
    if (g_instance == nullptr) {
        qRegisterMetaType<CpuUseInfo>("CpuUseInfo");
        g_instance = new CpuUseInfoWorker();
        qAddPostRoutine(&destroyCpuUseInfoWorkerInstance);
    }
    return g_instance;
}

CpuUseInfoWorker::CpuUseInfoWorker()
    : SamplingWorker(nullptr)
{
}

CpuUseInfoWorker::~CpuUseInfoWorker()
{
    stop();
}

void CpuUseInfoWorker::sampleAndEmit()
{
    Q_EMIT cpuUseInfoChanged(m_sampler.cpuUseInfo());
}

bool CpuUseInfoWorker::hasReceivers() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&CpuUseInfoWorker::cpuUseInfoChanged));
}

} // namespace system_info_kit_impl
