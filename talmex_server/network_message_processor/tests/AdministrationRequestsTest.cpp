// The health report, the crash-reporting test, the crash reports and the
// users-to-rooms chart, asked by binary clients of a real server.
#include "ProcessorServerFixture.h"

#include "ApplicationLogger.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine_helpers/UsersToRoomsChartBuilder.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "pages/UsersToRoomsChart.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

namespace csp = client_server_protocol;
using namespace test_db;

using AdministrationRequestsTest = ProcessorServerFixture;

// The third connection never logs in, so the expected counts differ by one: three connections but
// two sessions.
TEST_F(AdministrationRequestsTest, HealthReportCountsTheAskersOwnConnectionAndSession)
{
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    ProcessorTestClient* other = connectClient();
    logIn(other, kMember);
    connectClient();
    // Set before asking, because the handler reads the application version at answer time.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7.6"));
    const auto health = admin->ask<csp::ServerHealthResponse>(csp::ServerHealthRequest(3));
    ASSERT_TRUE(health);
    EXPECT_EQ(health->requestId(), 3);
    EXPECT_FALSE(health->talmexServerHealth().isNull());
    EXPECT_EQ(health->talmexServerVersion(), QStringLiteral("9.8.7.6"));
    // Both ends of the protocol range are the single version 21.
    EXPECT_EQ(health->talmexServerMinProtocolVersion(), 21);
    EXPECT_EQ(health->talmexServerMaxProtocolVersion(), 21);
    EXPECT_GE(health->talmexServerUptimeInMillis(), 0);
    EXPECT_EQ(health->numberOfTcpConnections(), 3);
    EXPECT_EQ(health->numberOfUserSessions(), 2);
}

TEST_F(AdministrationRequestsTest, CrashSimulationOfAnUnknownKindOnlyAnswers)
{
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    // Type 7 falls to the switch's default branch, so nothing crashes and a NoError answer comes
    // back.
    const auto response = admin->ask<csp::SimulateServerCrashResponse>(csp::SimulateServerCrashRequest(4, 7));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->requestId(), 4);
    EXPECT_EQ(response->error().errorCode(), csp::ResponseErrorCode::NoError);
}

// The crash reports live in the application-data folder: here a temporary one.
class CrashReportsTest : public ProcessorServerFixture {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can restore the environment for later tests.
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the fixture starts the server, so the logger resolves its reports folder
        // under the temporary directory.
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
        ProcessorServerFixture::SetUp();
        m_reportsDir = ApplicationLogger::instance()->crashReportsDirPath();
        // Checks that the writes and deletions below stay inside the temporary folder.
        ASSERT_TRUE(m_reportsDir.absolutePath().startsWith(m_dataHome.path()));
    }

    void TearDown() override
    {
        // The server is shut down first, and only then is the environment restored.
        ProcessorServerFixture::TearDown();
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    }

    void writeReport(const QString& name, const QByteArray& text)
    {
        QFile file(m_reportsDir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QStringList askReports(ProcessorTestClient* client, qint32 limit)
    {
        const auto response = client->ask<csp::ServerCrashReportsResponse>(csp::ServerCrashReportsRequest(5, limit));
        EXPECT_TRUE(response);
        // A one-item sentinel makes any later comparison fail, instead of reading a null response.
        return response ? response->crashReports() : QStringList{QStringLiteral("no answer")};
    }

    QString reportText(const QString& name, const QString& text) const
    {
        // Mirrors the handler's format: the header line, a blank line, then the file's text.
        return QStringLiteral("File: ") + m_reportsDir.absoluteFilePath(name) + QStringLiteral("\r\n\r\n") + text;
    }

    QTemporaryDir m_dataHome;
    QByteArray m_previousDataHome;
    QDir m_reportsDir;
};

TEST_F(CrashReportsTest, NewestReportsFirstUpToTheLimit)
{
    // Files crash-01.log to crash-05.log; the accented letter checks that each report is read as
    // UTF-8.
    for (int i = 1; i <= 5; ++i)
        writeReport(QStringLiteral("crash-0%1.log").arg(i), QStringLiteral("report %1 \u00e9").arg(i).toUtf8());
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    // A limit of 2 takes the last two files, with crash-05 before crash-04.
    EXPECT_EQ(askReports(admin, 2), (QStringList{reportText(QStringLiteral("crash-05.log"), QStringLiteral("report 5 \u00e9")),
                                                 reportText(QStringLiteral("crash-04.log"), QStringLiteral("report 4 \u00e9"))}));
    // Zero and negative limits both give an empty list; 100000 is cut to 1000 and finds only the
    // five files.
    EXPECT_EQ(askReports(admin, 0), QStringList());
    EXPECT_EQ(askReports(admin, -3), QStringList());
    EXPECT_EQ(askReports(admin, 100000).size(), 5);

    // An unreadable report is passed over.
    QFile::setPermissions(m_reportsDir.filePath(QStringLiteral("crash-05.log")), QFileDevice::Permissions());
    // The check runs only where removing the permissions really stops reading; a process that can
    // still open the file skips it.
    if (!QFile(m_reportsDir.filePath(QStringLiteral("crash-05.log"))).open(QIODevice::ReadOnly)) {
        // The unreadable crash-05 is skipped without using up the limit, so crash-04 and crash-03
        // fill it.
        const QStringList reports = askReports(admin, 2);
        ASSERT_EQ(reports.size(), 2);
        EXPECT_TRUE(reports.at(0).contains(QStringLiteral("crash-04.log")));
        EXPECT_TRUE(reports.at(1).contains(QStringLiteral("crash-03.log")));
    }

    const auto deleted =
        admin->ask<csp::DeleteServerCrashReportsResponse>(csp::DeleteServerCrashReportsRequest(6));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->error().errorCode(), csp::ResponseErrorCode::NoError);
    EXPECT_TRUE(m_reportsDir.entryList(QDir::Files).isEmpty());
    // With no files left, the answer is an empty list rather than an error.
    EXPECT_EQ(askReports(admin, 10), QStringList());
    // Deleting again is no error.
    EXPECT_TRUE(admin->ask<csp::DeleteServerCrashReportsResponse>(csp::DeleteServerCrashReportsRequest(7)));
}

TEST_F(CrashReportsTest, LargeReportsStopTheListBeforeTheFrameLimit)
{
    // Twelve reports of 1 MiB each: the first alone nearly fills the 2 MiB budget, so the list
    // stops long before twelve.
    const QByteArray big(1024 * 1024, 'x');
    // Zero-padded names, crash-01 to crash-12; the test expects crash-12 to be answered first.
    for (int i = 1; i <= 12; ++i)
        writeReport(QStringLiteral("crash-%1.log").arg(i, 2, 10, QLatin1Char('0')), big);
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    const QStringList reports = askReports(admin, 12);
    EXPECT_GE(reports.size(), 1);
    EXPECT_LT(reports.size(), 12);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("crash-12.log")));
}

TEST_F(AdministrationRequestsTest, ChartIsSentOnlyWhenTheClientsCopyDiffers)
{
    ProcessorTestClient* client = connectClient();
    logIn(client, kMember);
    // An empty client checksum differs from the chart's checksum, so the full chart comes back.
    const auto full = client->ask<csp::UsersToRoomsChartResponse>(csp::UsersToRoomsChartRequest(8, QByteArray()));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->requestId(), 8);
    // The expected chart is built the same way the handler builds it, directly from the engine.
    const UsersToRoomsChart expected = UsersToRoomsChartBuilder(kMember, m_db->engine()).build();
    EXPECT_FALSE(full->chart().isNull());
    EXPECT_EQ(full->chart().checksum(), expected.checksum());
    EXPECT_EQ(full->chart().roomIdToLastModifiedPairs().keys(), (QList<qint64>{kPublicRoom, kPrivateRoom}));

    // Sending back the checksum just received marks the client's copy as current, so the answer
    // carries a null chart.
    const auto current =
        client->ask<csp::UsersToRoomsChartResponse>(csp::UsersToRoomsChartRequest(9, full->chart().checksum()));
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->chart().isNull());

    // A change to a visible user changes the chart.
    const User member2 = m_db->engine()->userEngine()->getUserByUserId(kMember2);
    // Only the last-modified time moves, by 5 ms, and that is enough to change the member's chart
    // checksum.
    m_db->engine()->userEngine()->updateUser(User(member2.userId(), member2.userName(), member2.passwordHash(),
                                                  member2.status(), member2.isAdmin(), member2.properties(),
                                                  member2.createdUtcMillis(), member2.lastModifiedUtcMillis() + 5));
    const auto changed =
        client->ask<csp::UsersToRoomsChartResponse>(csp::UsersToRoomsChartRequest(10, full->chart().checksum()));
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->chart().isNull());
    EXPECT_NE(changed->chart().checksum(), full->chart().checksum());
}

} // namespace
