#include "ApplicationLogger.h"
#include "PeerRecordLimiter.h"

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
