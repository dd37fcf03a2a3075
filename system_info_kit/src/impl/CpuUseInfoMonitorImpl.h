/*
 * Declares the concrete processor monitor, which holds the latest sample by value. Its QPointer to
 * the shared worker turns null if that worker is deleted first.
 */
#pragma once

#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"

#include <QPointer>

namespace system_info_kit_impl {

class CpuUseInfoWorker;

class CpuUseInfoMonitorImpl : public CpuUseInfoMonitor {
    Q_OBJECT
public:
    explicit CpuUseInfoMonitorImpl(QObject* parent);
    ~CpuUseInfoMonitorImpl() override;

    const CpuUseInfo& cpuUseInfo() const override;

private Q_SLOTS:
    void onCpuUseInfoChanged(const CpuUseInfo& cpuUseInfo);

private:
    CpuUseInfo m_cpuUseInfo;
    QPointer<CpuUseInfoWorker> m_worker;
};

} // namespace system_info_kit_impl
