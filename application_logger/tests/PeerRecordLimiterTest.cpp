#include "ApplicationLogger.h"
#include "PeerRecordLimiter.h"
#include "PeerRecordLimiterTable.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The records the process logger outputs while the test runs, console and
// files off.
class PeerRecordLimiterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_logger = ApplicationLogger::instance();
        m_previous = m_logger->settings();
        ApplicationLoggerSettings settings = m_previous;
        settings.m_consoleOutputEnabled = false;
        settings.m_fileOutputEnabled = false;
        m_logger->setSettings(settings);
        m_connection = QObject::connect(
            m_logger, &ApplicationLogger::logEvent, m_logger, [this](const LogEvent& e) { m_texts.append(e.text()); },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        QObject::disconnect(m_connection);
        m_logger->setSettings(m_previous);
    }

    ApplicationLogger* m_logger = nullptr;
    ApplicationLoggerSettings m_previous;
    QMetaObject::Connection m_connection;
    QStringList m_texts;
};

} // namespace

// Within a peer's scope one call site outputs its first record, cut to the
// bound with its length shown; the repetitions are counted and the count
// comes as one record when the limiter goes. Outside the scope nothing is
// held back.
TEST_F(PeerRecordLimiterTest, RepeatedRecordsOfOnePeerAreCountedAndLongOnesCut)
{
    const QString longValue(10000, QLatin1Char('v'));
    auto limiter = std::make_unique<PeerRecordLimiter>(QStringLiteral("client 1"));
    {
        const PeerRecordLimiter::Scope scope(limiter.get());
        for (int i = 0; i < 1000; ++i)
            qWarning().noquote() << "Bad frame from peer:" << longValue;
        qWarning().noquote() << "A peer's text\nwith a line break";
    }
    qWarning() << "outside";
    qWarning() << "outside";
    ASSERT_EQ(m_texts.size(), 4);
    EXPECT_TRUE(m_texts[0].contains(QStringLiteral("(cut, 10021 characters)"))) << m_texts[0].toStdString();
    EXPECT_LT(m_texts[0].size(), PeerRecordLimiter::MaxRecordLength + 200);
    EXPECT_TRUE(m_texts[1].endsWith(QStringLiteral("A peer's text\\nwith a line break")));

    limiter.reset();
    ASSERT_EQ(m_texts.size(), 5);
    EXPECT_TRUE(m_texts[4].contains(QStringLiteral("999 more records like this one about client 1 were left out: "
                                                   "Bad frame from peer:")))
        << m_texts[4].toStdString();
}

// Peers known by address share a limiter across their connections; a full
// table makes room for a new peer by letting one go, which reports its count.
TEST_F(PeerRecordLimiterTest, TableKeepsOneLimiterPerAddressAndABoundedNumberOfThem)
{
    auto table = std::make_unique<PeerRecordLimiterTable>(QStringLiteral("peer"));
    const auto logTwice = [&](const QString& address) {
        for (int i = 0; i < 2; ++i) {
            const std::shared_ptr<PeerRecordLimiter> limiter = table->limiter(address);
            const PeerRecordLimiter::Scope scope(limiter.get());
            qWarning().noquote() << "Refused" << address;
        }
    };
    for (qsizetype i = 0; i < PeerRecordLimiterTable::MaxPeers; ++i)
        logTwice(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    ASSERT_EQ(m_texts.size(), PeerRecordLimiterTable::MaxPeers);
    logTwice(QStringLiteral("10.9.9.9"));
    ASSERT_EQ(m_texts.size(), PeerRecordLimiterTable::MaxPeers + 2);
    EXPECT_TRUE(m_texts[PeerRecordLimiterTable::MaxPeers].contains(
        QStringLiteral("1 more records like this one about peer 10.0.")))
        << m_texts[PeerRecordLimiterTable::MaxPeers].toStdString();
    table.reset();
    EXPECT_EQ(m_texts.size(), 2 * PeerRecordLimiterTable::MaxPeers + 2);
}
