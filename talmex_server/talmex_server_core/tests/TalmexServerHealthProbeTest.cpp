#include "TalmexServerHealthProbe.h"

#include "engine_impl/EngineImpl.h"
#include "prime/GreenTimerContext.h"
#include "storage_impl/StorageImpl.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The monotonic clock of the timers, moved by hand with the system clock.
std::atomic<qint64> g_healthTestNow{0};

void writeHealthTestFile(const QString& path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

// A probe over a real engine's database file and an attachment folder, on
// clocks the test moves by hand: m_now moves both the monotonic clock and the
// system clock; m_wallClockOffset moves only the system clock, as a change of
// the machine's time does.
class TalmexServerHealthProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        g_healthTestNow = 1700000000000;
        GreenTimerContext::setClockForTests([] { return g_healthTestNow.load(); });
        m_databasePath = m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"));
        m_engine = std::make_unique<engine_impl::EngineImpl>(new storage_impl::StorageImpl(m_databasePath), nullptr);
        m_attachmentsDir = m_dir.filePath(QStringLiteral("attachments"));
        ASSERT_TRUE(QDir().mkpath(m_attachmentsDir + QStringLiteral("/1/2")));
        writeHealthTestFile(m_attachmentsDir + QStringLiteral("/1/a.bin"), 100);
        writeHealthTestFile(m_attachmentsDir + QStringLiteral("/1/2/b.bin"), 20);
        m_probe = std::make_unique<TalmexServerHealthProbe>(m_engine.get(), m_attachmentsDir, nullptr,
                                                            [this] { return m_now + m_wallClockOffset; });
    }

    void TearDown() override
    {
        m_probe.reset();
        m_engine.reset();
        GreenTimerContext::setClockForTests(nullptr);
    }

    QTemporaryDir m_dir;
    QString m_databasePath;
    QString m_attachmentsDir;
    std::unique_ptr<Engine> m_engine;
    std::atomic<qint64>& m_now = g_healthTestNow;
    qint64 m_wallClockOffset = 0;
    std::unique_ptr<TalmexServerHealthProbe> m_probe;
};

} // namespace

TEST_F(TalmexServerHealthProbeTest, SampleIsReusedForOneSecondThenRenewed)
{
    const qint64 start = m_now;
    m_now += 250;
    const TalmexServerHealth first = m_probe->health();
    ASSERT_FALSE(first.isNull()) << "the first request always takes a sample";
    EXPECT_EQ(first.samplingTimestampInMillis(), start + 250);
    EXPECT_EQ(first.serverUptimeInMillis(), 250);

    m_now += 500;
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), start + 250);
    m_now += 500; // exactly 1,000 ms after the sample: still reused
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), start + 250);
    EXPECT_EQ(m_probe->health().serverUptimeInMillis(), 250);
    m_now += 1;
    const TalmexServerHealth second = m_probe->health();
    EXPECT_EQ(second.samplingTimestampInMillis(), start + 1251);
    EXPECT_EQ(second.serverUptimeInMillis(), 1251);
    // The next window counts from the new sample.
    m_now += 1000;
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), start + 1251);
}

TEST_F(TalmexServerHealthProbeTest, FiguresComeFromTheMonitorsAndTheSystem)
{
    // The monitors measure on threads of their own; each new sample shows
    // what they last measured.
    TalmexServerHealth health;
    const bool measured = test_support::waitUntil([&] {
        m_now += 1001;
        health = m_probe->health();
        return health.totalDiskSpaceInBytes() > 0 && health.diskSpaceUsedByAttachmentsInBytes() == 120
            && health.diskSpaceUsedByDatabaseInBytes() == QFileInfo(m_databasePath).size();
    });
    ASSERT_TRUE(measured) << health.toString().toStdString();
    EXPECT_GT(health.diskSpaceUsedByDatabaseInBytes(), 0);
    EXPECT_EQ(health.totalDiskSpaceInBytes(), QStorageInfo(m_databasePath).bytesTotal());

    EXPECT_GT(health.totalRamInBytes(), 0);
    EXPECT_GT(health.freeRamInBytes(), 0);
    EXPECT_LE(health.freeRamInBytes(), health.totalRamInBytes());
    EXPECT_GT(health.ramUsedByCurrentProcessInBytes(), 0);
    EXPECT_LT(health.ramUsedByCurrentProcessInBytes(), health.totalRamInBytes());
    for (const double percent : {health.totalCpuUsageInPercents(), health.cpuUsageByCurrentProcessInPercents(),
                                 health.cpuUsageByMainThreadInPercents()}) {
        EXPECT_GE(percent, 0.0);
        EXPECT_LE(percent, 100.0);
    }
    EXPECT_EQ(health.tcpDataInputInBytesPerSecond(), 0);
    EXPECT_EQ(health.tcpDataOutputInBytesPerSecond(), 0);
    EXPECT_EQ(health.udpDataInputInBytesPerSecond(), 0);
    EXPECT_EQ(health.udpDataOutputInBytesPerSecond(), 0);

    // A new attachment shows in a later sample, never in the cached one.
    writeHealthTestFile(m_attachmentsDir + QStringLiteral("/c.bin"), 3);
    const qint64 cachedAt = health.samplingTimestampInMillis();
    EXPECT_EQ(m_probe->health().diskSpaceUsedByAttachmentsInBytes(), 120);
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), cachedAt);
    EXPECT_TRUE(test_support::waitUntil([&] {
        m_now += 1001;
        return m_probe->health().diskSpaceUsedByAttachmentsInBytes() == 123;
    }));
}

TEST_F(TalmexServerHealthProbeTest, SystemClockChangesNeitherFreezeTheRecordNorBendTheUptime)
{
    const qint64 start = m_now;
    m_now += 2000;
    EXPECT_EQ(m_probe->health().serverUptimeInMillis(), 2000);

    // The machine's time is set back an hour: the next sample still comes a
    // second later, stamped with the new time, and the uptime goes on.
    m_wallClockOffset = -3600000;
    m_now += 1001;
    TalmexServerHealth health = m_probe->health();
    EXPECT_EQ(health.samplingTimestampInMillis(), start + 3001 - 3600000);
    EXPECT_EQ(health.serverUptimeInMillis(), 3001);
    m_now += 500;
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), start + 3001 - 3600000);

    // Set forward a day: the record is still reused for a second, and the
    // uptime does not jump.
    m_wallClockOffset = 24 * 3600000LL;
    EXPECT_EQ(m_probe->health().samplingTimestampInMillis(), start + 3001 - 3600000);
    m_now += 501;
    health = m_probe->health();
    EXPECT_EQ(health.samplingTimestampInMillis(), start + 4002 + 24 * 3600000LL);
    EXPECT_EQ(health.serverUptimeInMillis(), 4002);
}
