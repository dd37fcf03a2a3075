/*
 * Value type for one health sample, with a getter per field and no setters, so a sample changes
 * only by assignment of another. A default sample is null and all zero; the full constructor marks
 * it non-null, and toString in the source file prints every field.
 */
#pragma once

#include <QString>

// One sample of the server's state: uptime, disk, memory, processor load and
// network rates.
class TalmexServerHealth {
public:
    // Leaves m_isNull true and every reading at its zero initialiser.
    TalmexServerHealth() = default;
    // Arguments follow field declaration order: uptime and sampling time in milliseconds, then
    // disk, RAM, processor and network values.
    TalmexServerHealth(qint64 serverUptimeInMillis, qint64 samplingTimestampInMillis, qint64 totalDiskSpaceInBytes,
                       qint64 diskSpaceUsedByDatabaseInBytes, qint64 diskSpaceUsedByAttachmentsInBytes,
                       qint64 totalRamInBytes, qint64 freeRamInBytes, qint64 ramUsedByCurrentProcessInBytes,
                       double totalCpuUsageInPercents, double cpuUsageByCurrentProcessInPercents,
                       double cpuUsageByMainThreadInPercents, qint32 tcpDataInputInBytesPerSecond,
                       qint32 tcpDataOutputInBytesPerSecond, qint32 udpDataInputInBytesPerSecond,
                       qint32 udpDataOutputInBytesPerSecond);

    // The only marker of whether real data was supplied; the readings alone cannot show it, since
    // zero is a valid reading.
    bool isNull() const { return m_isNull; }
    qint64 serverUptimeInMillis() const { return m_serverUptimeInMillis; }
    qint64 samplingTimestampInMillis() const { return m_samplingTimestampInMillis; }
    qint64 totalDiskSpaceInBytes() const { return m_totalDiskSpaceInBytes; }
    qint64 diskSpaceUsedByDatabaseInBytes() const { return m_diskSpaceUsedByDatabaseInBytes; }
    qint64 diskSpaceUsedByAttachmentsInBytes() const { return m_diskSpaceUsedByAttachmentsInBytes; }
    qint64 totalRamInBytes() const { return m_totalRamInBytes; }
    qint64 freeRamInBytes() const { return m_freeRamInBytes; }
    qint64 ramUsedByCurrentProcessInBytes() const { return m_ramUsedByCurrentProcessInBytes; }
    double totalCpuUsageInPercents() const { return m_totalCpuUsageInPercents; }
    double cpuUsageByCurrentProcessInPercents() const { return m_cpuUsageByCurrentProcessInPercents; }
    double cpuUsageByMainThreadInPercents() const { return m_cpuUsageByMainThreadInPercents; }
    qint32 tcpDataInputInBytesPerSecond() const { return m_tcpDataInputInBytesPerSecond; }
    qint32 tcpDataOutputInBytesPerSecond() const { return m_tcpDataOutputInBytesPerSecond; }
    qint32 udpDataInputInBytesPerSecond() const { return m_udpDataInputInBytesPerSecond; }
    qint32 udpDataOutputInBytesPerSecond() const { return m_udpDataOutputInBytesPerSecond; }

    QString toString() const;

private:
    // True for default-constructed samples and their copies; the full constructor sets it false.
    bool m_isNull = true;
    qint64 m_serverUptimeInMillis = 0;
    qint64 m_samplingTimestampInMillis = 0;
    qint64 m_totalDiskSpaceInBytes = 0;
    qint64 m_diskSpaceUsedByDatabaseInBytes = 0;
    qint64 m_diskSpaceUsedByAttachmentsInBytes = 0;
    qint64 m_totalRamInBytes = 0;
    qint64 m_freeRamInBytes = 0;
    qint64 m_ramUsedByCurrentProcessInBytes = 0;
    // The processor loads are doubles, so fractional percentages survive unrounded until toString
    // formats them.
    double m_totalCpuUsageInPercents = 0;
    double m_cpuUsageByCurrentProcessInPercents = 0;
    double m_cpuUsageByMainThreadInPercents = 0;
    // qint32 rates top out at 2147483647 bytes per second; wider values must be narrowed before
    // they reach the constructor.
    qint32 m_tcpDataInputInBytesPerSecond = 0;
    qint32 m_tcpDataOutputInBytesPerSecond = 0;
    qint32 m_udpDataInputInBytesPerSecond = 0;
    qint32 m_udpDataOutputInBytesPerSecond = 0;
};
