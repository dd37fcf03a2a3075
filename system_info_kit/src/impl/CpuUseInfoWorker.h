#pragma once

#include "CpuUseInfo.h"
#include "impl/ProcSampler.h"
#include "impl/SamplingWorker.h"

namespace system_info_kit_impl {

// The one processor sampling thread of the process.
class CpuUseInfoWorker : public SamplingWorker {
    Q_OBJECT
public:
    // Created on first use; destroyed when the application object goes, and
    // created afresh by a later call.
    static CpuUseInfoWorker* instance();
    ~CpuUseInfoWorker() override;

Q_SIGNALS:
    void cpuUseInfoChanged(const CpuUseInfo& cpuUseInfo);

protected:
    void sampleAndEmit() override;
    bool hasReceivers() const override;

private:
    CpuUseInfoWorker();

    // Counters of the previous sample; they survive a stop and restart.
    ProcSampler m_sampler;
};

} // namespace system_info_kit_impl
