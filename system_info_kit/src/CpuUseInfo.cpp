/*
 * Builds the processor-use value: the three-percentage constructor marks it non-null, while a
 * default-constructed one stays null with zeros. toString lists every field through
 * ToStringBuilder, turning each percentage into text with QString::number.
 */
#include "CpuUseInfo.h"

#include "prime/ToStringBuilder.h"

CpuUseInfo::CpuUseInfo(double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents,
                       double cpuUsageByMainThreadInPercents)
    : m_isNull(false)
    , m_totalCpuUsageInPercents(totalCpuUsageInPercents)
    , m_cpuUsageByCurrentProcessInPercents(cpuUsageByCurrentProcessInPercents)
    , m_cpuUsageByMainThreadInPercents(cpuUsageByMainThreadInPercents)
{
}

QString CpuUseInfo::toString() const
{
    ToStringBuilder b(QStringLiteral("CpuUseInfo"));
    b.add(QStringLiteral("m_isNull"), m_isNull);
    b.add(QStringLiteral("m_totalCpuUsageInPercents"), QString::number(m_totalCpuUsageInPercents));
    b.add(QStringLiteral("m_cpuUsageByCurrentProcessInPercents"), QString::number(m_cpuUsageByCurrentProcessInPercents));
    b.add(QStringLiteral("m_cpuUsageByMainThreadInPercents"), QString::number(m_cpuUsageByMainThreadInPercents));
    return b.toString();
}
