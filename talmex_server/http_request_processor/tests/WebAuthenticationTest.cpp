// Web authentication, on the real server core over TLS: every error of the
// table, the three ways in, and no credentials in the log.
#include "TestUtil.h"
#include "WebInterfaceFixture.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "user/User.h"
#include "web_api/WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QStringList>

#include <functional>

namespace {

// This is a function-local static list that lives for the whole process and is shared between the
// message handler and the test. The test clears it before it starts capturing.
QStringList& capturedLogLines()
{
    static QStringList lines;
    return lines;
}

// This handler records the text of every message, whatever its type or context. It does not pass
// messages on to the previous handler, so nothing is printed while it is installed.
void captureLogLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLogLines().append(message);
}

// Each row holds the header lines sent with a status request and the expected HTTP status, which
// the JSON httpStatusCode must repeat. It also holds the expected errorText, which is empty for
// the rows that succeed.
struct AuthCase {
    const char* m_name;
    QList<QByteArray> m_headerLines;
    int m_status;
    QString m_errorText;
};

class WebAuthenticationTest : public WebInterfaceFixture {
protected:
    // Logs in through the web API; the session id in hex.
    QByteArray webLogIn(qint64 userId)
    {
        const WebTestAnswer answer = connectWebClient()->request(
            "POST", "/api/v1/login", {"Content-Type: application/json"},
            QStringLiteral("{\"userName\":\"%1\",\"password\":\"%2\"}")
                .arg(userName(userId), QString::fromLatin1(test_db::kPassword))
                .toUtf8());
        EXPECT_EQ(answer.m_status, 200) << answer.m_body.toStdString();
        return answer.json().value(QStringLiteral("userSessionId")).toString().toLatin1();
    }
};

} // namespace

TEST_F(WebAuthenticationTest, EveryErrorOfTheTableAndEveryWayIn)
{
    // 64 hex characters make a 32-byte session id.
    const QByteArray session = webLogIn(test_db::kMember);
    ASSERT_EQ(session.size(), 64);
    // A web API token of the suspended administrator and one of the member.
    const QByteArray suspendedToken = QByteArray(20, '\x5a');
    const QByteArray memberToken = QByteArray(20, '\x3c');
    WebApiAccessTokens tokens;
    tokens.insert(WebApiAccessToken(test_db::kSuspendedAdmin, 0, QCryptographicHash::hash(suspendedToken, QCryptographicHash::Sha1)));
    tokens.insert(WebApiAccessToken(test_db::kMember, 0, QCryptographicHash::hash(memberToken, QCryptographicHash::Sha1)));
    // The tokens are stored as a server property, so the Bearer checks in the table below look
    // them up there.
    m_db->engine()->serverPropertyEngine()->setWebApiAccessTokens(tokens);

    // This helper base64-encodes whatever it is given and never checks for a colon, so the table
    // can send malformed name:password pairs.
    const auto basic = [](const QByteArray& plain) -> QByteArray { return "Authorization: Basic " + plain.toBase64(); };
    const QByteArray password = QByteArray(test_db::kPassword);
    // Only two rows send a wrong password for user3, fewer than the five failures that lock a name
    // out in a later test, so the "basic" row for user3 still gets in. The scheme name is matched
    // in any case, while the cookie name is not. An empty Authorization header falls through to
    // the cookie, but a failing header is not rescued by one. The two suspended-user texts differ
    // only in the quotes around the name, and both are pinned here.
    const QList<AuthCase> cases = {
        {"nothing", {}, 400, "The Authorization HTTP-header or TalmexUserSessionId cookie expected"},
        {"scheme alone", {"Authorization: Bearer"}, 400, "Malformed the Authorization HTTP-header value"},
        {"other scheme", {"Authorization: Digest abc"}, 400, "Unsupported Authorization scheme: Digest"},
        {"bearer not hex", {"Authorization: Bearer xyz0"}, 400, "The Bearer must be in hex format"},
        {"bearer odd length", {"Authorization: Bearer abc"}, 400, "The Bearer must be in hex format"},
        {"unknown bearer", {"Authorization: Bearer 00ff"}, 401, "Wrong Bearer, please renew Web API Access Token"},
        {"session bearer, any case", {"Authorization: bEaReR " + session}, 200, ""},
        {"member token", {"Authorization: Bearer " + memberToken.toHex()}, 200, ""},
        {"suspended token", {"Authorization: Bearer " + suspendedToken.toHex()}, 401, "User status must be active for user user2"},
        {"basic without colon", {basic("user3")}, 400, "Invalid authentication parameters"},
        {"basic, colon in the password", {basic("user3:a:b")}, 401, "The username or password is invalid."},
        {"basic bad encoding", {"Authorization: Basic !!!*"}, 400, "Malformed the Authorization HTTP-header value"},
        {"basic unknown user", {basic("nobody:" + password)}, 401, "The username or password is invalid."},
        {"basic wrong password", {basic("user3:wrong")}, 401, "The username or password is invalid."},
        {"basic suspended", {basic("user2:" + password)}, 401, "User status must be active for user \"user2\""},
        {"basic", {basic("user3:" + password)}, 200, ""},
        {"cookie", {"Cookie: TalmexUserSessionId=" + session}, 200, ""},
        {"cookie in other case", {"Cookie: talmexusersessionid=" + session}, 400, "The Authorization HTTP-header or TalmexUserSessionId cookie expected"},
        {"cookie not hex", {"Cookie: TalmexUserSessionId=zz"}, 400, "The Authorization HTTP-header or TalmexUserSessionId cookie expected"},
        {"empty header, cookie", {"Authorization: ", "Cookie: TalmexUserSessionId=" + session}, 200, ""},
        {"failing header wins", {"Authorization: Bearer 00ff", "Cookie: TalmexUserSessionId=" + session}, 401, "Wrong Bearer, please renew Web API Access Token"},
    };
    // Lines left over from setup or from earlier tests would otherwise be checked too.
    capturedLogLines().clear();
    // The server core runs in this process (the test reaches its engine directly), so the server's
    // log messages reach this handler.
    const QtMessageHandler previousHandler = qInstallMessageHandler(captureLogLine);
    for (const AuthCase& authCase : cases) {
        const WebTestAnswer answer = connectWebClient()->request("GET", "/api/v1/status", authCase.m_headerLines);
        EXPECT_EQ(answer.m_status, authCase.m_status) << authCase.m_name;
        // The JSON body repeats the status, in successful answers as well as in refusals.
        EXPECT_EQ(answer.json().value(QStringLiteral("httpStatusCode")).toInt(), authCase.m_status) << authCase.m_name;
        EXPECT_EQ(answer.errorText(), authCase.m_errorText) << authCase.m_name;
        // Every row that succeeds authenticates as the member, whether through the session, the
        // member's token or Basic credentials for user3.
        if (authCase.m_status == 200)
            EXPECT_EQ(answer.json().value(QStringLiteral("userId")).toInteger(), test_db::kMember) << authCase.m_name;
    }
    // The loop above uses only EXPECT checks, so the handler is always restored before the log is
    // examined.
    qInstallMessageHandler(previousHandler);
    // Three things must not appear in the log: the plain password, the base64 form of the right
    // Basic pair, and the session id in hex.
    for (const QString& line : capturedLogLines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(test_db::kPassword))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(QByteArray("user3:" + password).toBase64()))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(session))) << line.toStdString();
    }
}

TEST_F(WebAuthenticationTest, BasicPasswordMayHoldColons)
{
    // The user name ends at the first ':'; whatever follows is the password.
    const QString passwords[] = {QStringLiteral("pass:word"), QStringLiteral("a:b:c:d"), QStringLiteral(":leading"),
                                 QStringLiteral("trailing:"), QStringLiteral("::")};
    // The user is read again each round, so lastModifiedUtcMillis is always one more than the
    // value currently stored. For "::" the header carries "user3:::" (shown with the member as
    // user3, per the table above), and the server must split it into the name user3 and the
    // password "::".
    UserEngine* users = m_db->engine()->userEngine();
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const User user = users->getUserByUserId(test_db::kMember);
        users->updateUser(User(user.userId(), user.userName(), User::hashPassword(password), user.status(),
                               user.isAdmin(), user.properties(), user.createdUtcMillis(),
                               user.lastModifiedUtcMillis() + 1));
        const WebTestAnswer answer =
            connectWebClient()->request("GET", "/api/v1/status", {basicHeader(user.userName(), password)});
        EXPECT_EQ(answer.m_status, 200) << answer.m_body.toStdString();
        EXPECT_EQ(answer.json().value(QStringLiteral("userId")).toInteger(), test_db::kMember);
    }
}

TEST_F(WebAuthenticationTest, UnknownNameAndWrongPasswordGetTheSameAnswer)
{
    // Neither road tells whether a name exists, nor whether a suspended
    // account is behind it, to one who does not know its password.
    const auto jsonLogIn = [this](const QString& name, const QString& password) {
        return connectWebClient()->request(
            "POST", "/api/v1/login", {"Content-Type: application/json"},
            QStringLiteral("{\"userName\":\"%1\",\"password\":\"%2\"}").arg(name, password).toUtf8());
    };
    const auto byBasic = [this](const QString& name, const QString& password) {
        return connectWebClient()->request("GET", "/api/v1/status", {basicHeader(name, password)});
    };
    // Both lambdas are stored as the same std::function type, so one loop can drive both log-in
    // routes with identical names and passwords.
    const std::function<WebTestAnswer(const QString&, const QString&)> roads[] = {jsonLogIn, byBasic};
    // Each name fails once here: far below the throttle's lock-out.
    const QString names[] = {QStringLiteral("nobody"), userName(test_db::kMember), userName(test_db::kSuspendedAdmin)};
    for (const auto& road : roads) {
        QList<WebTestAnswer> answers;
        for (const QString& name : names)
            answers.append(road(name, QStringLiteral("wrong")));
        for (WebTestAnswer& answer : answers) {
            EXPECT_EQ(answer.m_status, 401);
            EXPECT_EQ(answer.errorText(), QStringLiteral("The username or password is invalid."));
            // The date header can change between answers. With it removed, the three answers must
            // match the first one byte for byte in both headers and body.
            answer.m_headers.remove("date");
        }
        for (const WebTestAnswer& answer : answers) {
            EXPECT_EQ(answer.m_headers, answers.first().m_headers);
            EXPECT_EQ(answer.m_body, answers.first().m_body);
        }
    }
}

// A cookie request gets back its own session id. A Basic request opens no session, so
// userSessionId is missing and toString() yields an empty string.
TEST_F(WebAuthenticationTest, StatusTellsTheSessionOfTheCookieAndNoneForBasic)
{
    const QByteArray session = webLogIn(test_db::kMember);
    const WebTestAnswer byCookie =
        connectWebClient()->request("GET", "/api/v1/status", {"Cookie: TalmexUserSessionId=" + session});
    EXPECT_EQ(byCookie.json().value(QStringLiteral("userSessionId")).toString().toLatin1(), session);
    const WebTestAnswer byBasic = connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)});
    EXPECT_EQ(byBasic.m_status, 200);
    EXPECT_EQ(byBasic.json().value(QStringLiteral("userSessionId")).toString(), QString());
}

TEST_F(WebAuthenticationTest, RefusedCallIsAnsweredWithoutItsBody)
{
    // The credentials fail: the answer comes before a byte of the announced
    // body was sent, and the connection ends.
    WebTestClient* client = connectWebClient();
    // exchange sends these raw bytes as they are. The head announces 1000 body bytes, and none are
    // ever sent.
    const WebTestAnswer refused = client->exchange(
        "POST /api/v1/rooms/10/messages HTTP/1.1\r\nHost: x\r\nAuthorization: Basic "
        + QByteArray("user3:wrong").toBase64() + "\r\nContent-Length: 1000\r\n\r\n");
    EXPECT_EQ(refused.m_status, 401);
    EXPECT_EQ(refused.errorText(), QStringLiteral("The username or password is invalid."));
    // waitUntil polls until the client has seen the server close the connection.
    EXPECT_TRUE(test_support::waitUntil([&] { return client->isDisconnected(); }));

    // A body beyond the JSON limit is answered 413 before it is read, and
    // the connection ends.
    WebTestClient* big = connectWebClient();
    // 4194305 is 4 × 1024 × 1024 + 1, one byte over 4 MiB. The credentials here are valid, so it
    // is the size alone that is refused.
    const WebTestAnswer tooLong = big->exchange("POST /api/v1/rooms/10/messages HTTP/1.1\r\nHost: x\r\n"
                                                + basicHeaderOf(test_db::kMember)
                                                + "\r\nContent-Length: 4194305\r\n\r\n");
    EXPECT_EQ(tooLong.m_status, 413);
    EXPECT_TRUE(test_support::waitUntil([&] { return big->isDisconnected(); }));
}

TEST_F(WebAuthenticationTest, BasicCredentialsAndTheWebLogInShareTheLogInThrottle)
{
    // Wrong Basic passwords for one user name lock it out on every road: the
    // right password is then refused by Basic and by the JSON log-in alike,
    // while another user still gets in.
    const QByteArray wrong = "Authorization: Basic " + (userName(test_db::kMember) + QStringLiteral(":wrong")).toUtf8().toBase64();
    // Five wrong passwords for one name, all from one address, stay below the twenty failures that
    // lock out an address in the next test.
    for (int i = 0; i < 5; ++i) {
        const WebTestAnswer refused = connectWebClient()->request("GET", "/api/v1/status", {wrong});
        EXPECT_EQ(refused.m_status, 401);
    }
    // The right password, sent a sixth time, is refused with the same text as a wrong one, so the
    // answer does not reveal the lock.
    const WebTestAnswer locked = connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)});
    EXPECT_EQ(locked.m_status, 401);
    EXPECT_EQ(locked.errorText(), QStringLiteral("The username or password is invalid."));
    const WebTestAnswer jsonLogIn = connectWebClient()->request(
        "POST", "/api/v1/login", {"Content-Type: application/json"},
        QStringLiteral("{\"userName\":\"%1\",\"password\":\"%2\"}")
            .arg(userName(test_db::kMember), QString::fromLatin1(test_db::kPassword))
            .toUtf8());
    EXPECT_EQ(jsonLogIn.m_status, 401);
    // The moderator has no failures of its own, so the lock is held per name.
    const WebTestAnswer other = connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kModerator)});
    EXPECT_EQ(other.m_status, 200);
}

TEST_F(WebAuthenticationTest, FailuresFromOneAddressLockItOutOfEveryWebLogIn)
{
    // Twenty wrong Basic passwords for twenty names from one address lock the
    // address out: the right password of another user is then refused by
    // Basic and by the JSON log-in alike.
    for (int i = 0; i < 20; ++i) {
        // Each of the twenty names fails only once and so never reaches the five-failure lock on a
        // name. All twenty failures count against the one address.
        const QByteArray spray = "Authorization: Basic " + QStringLiteral("spray%1:wrong").arg(i).toUtf8().toBase64();
        EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/status", {spray}).m_status, 401);
    }
    const WebTestAnswer byBasic = connectWebClient()->request("GET", "/api/v1/status", {basicHeaderOf(test_db::kMember)});
    EXPECT_EQ(byBasic.m_status, 401);
    const WebTestAnswer jsonLogIn = connectWebClient()->request(
        "POST", "/api/v1/login", {"Content-Type: application/json"},
        QStringLiteral("{\"userName\":\"%1\",\"password\":\"%2\"}")
            .arg(userName(test_db::kModerator), QString::fromLatin1(test_db::kPassword))
            .toUtf8());
    EXPECT_EQ(jsonLogIn.m_status, 401);
}
