/*
 * Checks that a default TalmexServerHealth is null and prints as such, and that a filled one
 * prints its fifteen fields in constructor order.
 */
#include "health/TalmexServerHealth.h"

#include <gtest/gtest.h>

namespace {

TEST(TalmexServerHealth, Text)
{
    EXPECT_TRUE(TalmexServerHealth().isNull());
    EXPECT_EQ(TalmexServerHealth().toString(), "TalmexServerHealth[Null]");

    // Distinct values show which argument lands in which field; the three doubles are CPU
    // percentages.
    const TalmexServerHealth health(1, 2, 3, 4, 5, 6, 7, 8, 12.5, 1.0 / 3.0, 100, 9, 10, 11, 12);
    EXPECT_FALSE(health.isNull());
    EXPECT_DOUBLE_EQ(health.cpuUsageByCurrentProcessInPercents(), 1.0 / 3.0);
    // Doubles print with six significant digits, so 1/3 becomes 0.333333 and 100.0 becomes 100.
    EXPECT_EQ(health.toString(),
              "TalmexServerHealth[m_serverUptimeInMillis=1, m_samplingTimestampInMillis=2, m_totalDiskSpaceInBytes=3, "
              "m_diskSpaceUsedByDatabaseInBytes=4, m_diskSpaceUsedByAttachmentsInBytes=5, m_totalRamInBytes=6, "
              "m_freeRamInBytes=7, m_ramUsedByCurrentProcessInBytes=8, m_totalCpuUsageInPercents=12.5, "
              "m_cpuUsageByCurrentProcessInPercents=0.333333, m_cpuUsageByMainThreadInPercents=100, "
              "m_tcpDataInputInBytesPerSecond=9, m_tcpDataOutputInBytesPerSecond=10, "
              "m_udpDataInputInBytesPerSecond=11, m_udpDataOutputInBytesPerSecond=12]");
}

} // namespace
