/*
 * Builds a server health sample from its fifteen measured values and renders it as one line of
 * debug text. The full constructor clears m_isNull even when every value passed is zero, whereas
 * the header's default constructor leaves the sample null with all readings at zero. toString
 * reads the fields in declaration order and never changes them.
 */
#include "health/TalmexServerHealth.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Copies each argument into its field unchanged; no value is checked, so negative sizes or
// percentages above 100 are kept as given.
TalmexServerHealth::TalmexServerHealth(qint64 serverUptimeInMillis, qint64 samplingTimestampInMillis,
                                       qint64 totalDiskSpaceInBytes, qint64 diskSpaceUsedByDatabaseInBytes,
                                       qint64 diskSpaceUsedByAttachmentsInBytes, qint64 totalRamInBytes,
                                       qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes,
                                       double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents,
                                       double cpuUsageByMainThreadInPercents, qint32 tcpDataInputInBytesPerSecond,
                                       qint32 tcpDataOutputInBytesPerSecond, qint32 udpDataInputInBytesPerSecond,
                                       qint32 udpDataOutputInBytesPerSecond)
    : m_isNull(false),
      m_serverUptimeInMillis(serverUptimeInMillis),
      m_samplingTimestampInMillis(samplingTimestampInMillis),
      m_totalDiskSpaceInBytes(totalDiskSpaceInBytes),
      m_diskSpaceUsedByDatabaseInBytes(diskSpaceUsedByDatabaseInBytes),
      m_diskSpaceUsedByAttachmentsInBytes(diskSpaceUsedByAttachmentsInBytes),
      m_totalRamInBytes(totalRamInBytes),
      m_freeRamInBytes(freeRamInBytes),
      m_ramUsedByCurrentProcessInBytes(ramUsedByCurrentProcessInBytes),
      m_totalCpuUsageInPercents(totalCpuUsageInPercents),
      m_cpuUsageByCurrentProcessInPercents(cpuUsageByCurrentProcessInPercents),
      m_cpuUsageByMainThreadInPercents(cpuUsageByMainThreadInPercents),
      m_tcpDataInputInBytesPerSecond(tcpDataInputInBytesPerSecond),
      m_tcpDataOutputInBytesPerSecond(tcpDataOutputInBytesPerSecond),
      m_udpDataInputInBytesPerSecond(udpDataInputInBytesPerSecond),
      m_udpDataOutputInBytesPerSecond(udpDataOutputInBytesPerSecond)
{
}

QString TalmexServerHealth::toString() const
{
    // Doubles in the shortest general form with six significant digits.
    const auto percents = [](double value) { return QString::number(value, 'g', 6); };
    // The builder's heading comes from StringUtil's short-class-name helper applied to the
    // qualified method name.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("TalmexServerHealth::toString")));
    // m_isNull goes first so a default, all-zero sample can be told apart from a real sample whose
    // readings happen to be zero.
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_serverUptimeInMillis"), m_serverUptimeInMillis);
    builder.add(QStringLiteral("m_samplingTimestampInMillis"), m_samplingTimestampInMillis);
    builder.add(QStringLiteral("m_totalDiskSpaceInBytes"), m_totalDiskSpaceInBytes);
    builder.add(QStringLiteral("m_diskSpaceUsedByDatabaseInBytes"), m_diskSpaceUsedByDatabaseInBytes);
    builder.add(QStringLiteral("m_diskSpaceUsedByAttachmentsInBytes"), m_diskSpaceUsedByAttachmentsInBytes);
    builder.add(QStringLiteral("m_totalRamInBytes"), m_totalRamInBytes);
    builder.add(QStringLiteral("m_freeRamInBytes"), m_freeRamInBytes);
    builder.add(QStringLiteral("m_ramUsedByCurrentProcessInBytes"), m_ramUsedByCurrentProcessInBytes);
    // Only the three percentages pass through the lambda; for example 12.3456789 prints as 12.3457
    // and 50.0 as 50, while the integer fields go to the builder as they are.
    builder.add(QStringLiteral("m_totalCpuUsageInPercents"), percents(m_totalCpuUsageInPercents));
    builder.add(QStringLiteral("m_cpuUsageByCurrentProcessInPercents"), percents(m_cpuUsageByCurrentProcessInPercents));
    builder.add(QStringLiteral("m_cpuUsageByMainThreadInPercents"), percents(m_cpuUsageByMainThreadInPercents));
    // The four network rates are qint32, printed after the processor loads in the same order as
    // the fields are declared.
    builder.add(QStringLiteral("m_tcpDataInputInBytesPerSecond"), m_tcpDataInputInBytesPerSecond);
    builder.add(QStringLiteral("m_tcpDataOutputInBytesPerSecond"), m_tcpDataOutputInBytesPerSecond);
    builder.add(QStringLiteral("m_udpDataInputInBytesPerSecond"), m_udpDataInputInBytesPerSecond);
    builder.add(QStringLiteral("m_udpDataOutputInBytesPerSecond"), m_udpDataOutputInBytesPerSecond);
    return builder.toString();
}
