#pragma once

#include <QMetaType>
#include <QString>

// Processor use over the last sampling interval, in percent.
class CpuUseInfo {
public:
    CpuUseInfo() = default;
    CpuUseInfo(double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents,
               double cpuUsageByMainThreadInPercents);

    bool isNull() const { return m_isNull; }
    // The whole machine.
    double totalCpuUsageInPercents() const { return m_totalCpuUsageInPercents; }
    // This process, as a share of all processors (100 = every processor busy).
    double cpuUsageByCurrentProcessInPercents() const { return m_cpuUsageByCurrentProcessInPercents; }
    // The main thread, as a share of this process's own processor time.
    double cpuUsageByMainThreadInPercents() const { return m_cpuUsageByMainThreadInPercents; }

    QString toString() const;

private:
    bool m_isNull = true;
    double m_totalCpuUsageInPercents = 0;
    double m_cpuUsageByCurrentProcessInPercents = 0;
    double m_cpuUsageByMainThreadInPercents = 0;
};

Q_DECLARE_METATYPE(CpuUseInfo)
