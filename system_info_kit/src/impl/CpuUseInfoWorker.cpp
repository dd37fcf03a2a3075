#include "CpuUseInfoWorker.h"

#include <QCoreApplication>
#include <QMetaMethod>

namespace system_info_kit_impl {

namespace {

CpuUseInfoWorker* g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

} // namespace

CpuUseInfoWorker* CpuUseInfoWorker::instance()
{
    // Thread-safe first initialisation.
    static CpuUseInfoWorker* const created = [] {
        qRegisterMetaType<CpuUseInfo>("CpuUseInfo");
        g_instance = new CpuUseInfoWorker();
        qAddPostRoutine(&destroyInstance);
        return g_instance;
    }();
    return created;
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
