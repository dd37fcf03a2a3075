/*
 * Holds the last DiskUseInfo of one path and a guarded pointer to a DiskUseInfoWorker; the private
 * slot takes each new sample.
 */
#pragma once

#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"

#include <QPointer>

namespace system_info_kit_impl {

class DiskUseInfoWorker;

class DiskUseInfoMonitorImpl : public DiskUseInfoMonitor {
    Q_OBJECT
public:
    DiskUseInfoMonitorImpl(const QString& path, QObject* parent);
    ~DiskUseInfoMonitorImpl() override;

    const DiskUseInfo& diskUseInfo() const override;

private Q_SLOTS:
    void onDiskUseInfoChanged(const DiskUseInfo& diskUseInfo);

private:
    DiskUseInfo m_diskUseInfo;
    // QPointer turns null once the worker is deleted elsewhere.
    QPointer<DiskUseInfoWorker> m_worker;
};

} // namespace system_info_kit_impl
