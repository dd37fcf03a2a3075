/*
 * Checks how long a user session lives without requests. userSessionTimeoutMillis maps a client
 * type and the server config to milliseconds: Web takes the first time-out, Android and iOS the
 * second, and the desktop types and Unknown get -1, meaning no expiry. The fixture starts a server
 * with short time-outs and moves a fake timer clock with advanceTimerClock. Expiry shows as the
 * QPointer turning null once the session object is deleted.
 */
#include "SessionServerFixture.h"

#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionPool.h"

#include <QPointer>

namespace {

// Short time-outs, so a test only needs to move the clock a minute or two.
constexpr int kShortWebTimeoutSec = 60;
constexpr int kShortMobileTimeoutSec = 120;

class UserSessionExpiryTest : public SessionServerFixture {
protected:
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer(kShortWebTimeoutSec, kShortMobileTimeoutSec);
        m_userId = createUser(QStringLiteral("alice"));
    }

    qint64 m_userId = 0;
};

} // namespace

TEST(UserSessionTimeoutTest, TimeoutFollowsTheClientType)
{
    // The mobile time-out of 2000000000 s gives 2000000000000 ms, far past the 32-bit range, so
    // the result must be 64-bit.
    const TalmexServerConfig config(HostPort(), false, QString(), 1800, 2000000000);
    EXPECT_EQ(userSessionTimeoutMillis(ClientType::Web, config), 1800000);
    EXPECT_EQ(userSessionTimeoutMillis(ClientType::Android, config), 2000000000000LL);
    EXPECT_EQ(userSessionTimeoutMillis(ClientType::iOS, config), 2000000000000LL);
    for (ClientType desktop : {ClientType::Unknown, ClientType::Windows, ClientType::MacOS, ClientType::LinuxDesktop})
        EXPECT_EQ(userSessionTimeoutMillis(desktop, config), -1) << desktop.name().toStdString();
}

TEST_F(UserSessionExpiryTest, WebAndMobileSessionsEndAfterTheirTimeoutWithoutRequests)
{
    struct Row {
        ClientType clientType;
        QString deviceToken;
        int timeoutSec;
    };
    // The iOS row has no device token, yet it still expires on the mobile time-out. The token does
    // not change how long a session lives.
    const QList<Row> rows = {
        {ClientType::Web, QString(), kShortWebTimeoutSec},
        {ClientType::Android, QStringLiteral("device"), kShortMobileTimeoutSec},
        {ClientType::iOS, QString(), kShortMobileTimeoutSec},
    };
    for (const Row& row : rows) {
        const std::string name = row.clientType.name().toStdString();
        QPointer<UserSession> session = createSession(m_userId, row.clientType, row.deviceToken);
        // Stops one second short of the deadline, e.g. 59000 ms for Web, then steps 2000 ms past
        // it.
        advanceTimerClock(row.timeoutSec * 1000 - 1000);
        ASSERT_FALSE(session.isNull()) << name;
        advanceTimerClock(2000);
        EXPECT_TRUE(session.isNull()) << name;
    }
}

// Each restart moves the deadline to a full time-out after the restart.
TEST_F(UserSessionExpiryTest, EveryRequestPushesTheDeadline)
{
    QPointer<UserSession> session = createSession(m_userId, ClientType::Web);
    const qint64 createdActivity = session->userSessionExpirer()->lastActivityUtcMillis();
    // A request every 40 s of a 60 s time-out keeps the session for good.
    for (int i = 0; i < 5; ++i) {
        advanceTimerClock(40000);
        ASSERT_FALSE(session.isNull()) << i;
        session->userSessionExpirer()->restart();
    }
    // The recorded activity time never moves back across restarts.
    EXPECT_GE(session->userSessionExpirer()->lastActivityUtcMillis(), createdActivity);
    // Five 40 s steps make 200 s, more than three time-outs, yet the session lives; it dies 60 s
    // after the last restart.
    advanceTimerClock(59000);
    ASSERT_FALSE(session.isNull());
    advanceTimerClock(2000);
    EXPECT_TRUE(session.isNull());
}

TEST_F(UserSessionExpiryTest, DesktopSessionsNeverExpireAndRestartOnlyRecordsTheTime)
{
    QList<QPointer<UserSession>> sessions;
    for (ClientType desktop : {ClientType::Unknown, ClientType::Windows, ClientType::MacOS, ClientType::LinuxDesktop})
        sessions.append(createSession(m_userId, desktop));
    sessions.first()->userSessionExpirer()->restart();
    // Thirty days is 2592000000 ms, past the int range, hence the 64-bit literal. A restart on a
    // desktop session must not arm a deadline.
    advanceTimerClock(30LL * 24 * 3600 * 1000);
    for (const QPointer<UserSession>& session : sessions)
        EXPECT_FALSE(session.isNull());
}
