/*
 * Unit tests of the kit's value types that run without a server. They cover status reason phrases,
 * method parsing, header replacement and parsing, cookie text, and response bodies and readiness.
 * They also cover file entity tags, session ids, session-pool expiry and the user session id
 * cookie. Small helpers build headers and requests directly from literals.
 * test_support::LogCapture checks the warnings that some failures write.
 */
#include "HttpCookie.h"
#include "HttpHeaders.h"
#include "HttpMethod.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpSession.h"
#include "HttpSessionPool.h"
#include "TalmexUserSessionIdCookie.h"

#include "TestUtil.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Adds the pairs in order through add, so repeated names stay separate headers.
HttpHeaders headersOf(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    HttpHeaders headers;
    for (const auto& [name, value] : pairs)
        headers.add(QString::fromUtf8(name), QString::fromUtf8(value));
    return headers;
}

// Names in list order, letting tests check where set places a header.
QStringList headerNames(const HttpHeaders& headers)
{
    QStringList names;
    for (const HttpHeader& header : headers.list())
        names.append(header.m_name);
    return names;
}

// Known codes have their own phrase; other codes in a known class get the class name, e.g. 418
// gives Client-Error and 306 gives Redirection. 600 and 99 fall back to the number and log a
// warning.
TEST(HttpResponseStatusCodeTest, ReasonPhrases)
{
    const std::pair<int, const char*> cases[] = {
        {200, "OK"},           {206, "Partial Content"}, {416, "Requested range not satisfiable"},
        {418, "Client-Error"}, {306, "Redirection"},     {299, "Success"},
        {199, "Informational"}, {599, "Server-Error"},   {505, "HTTP Version not supported"},
    };
    for (const auto& [code, phrase] : cases)
        EXPECT_EQ(HttpResponseStatusCode(code).reasonPhrase(), QString::fromUtf8(phrase)) << code;
    for (const int code : {600, 99}) {
        test_support::LogCapture log;
        EXPECT_EQ(HttpResponseStatusCode(code).reasonPhrase(), QString::number(code));
        EXPECT_TRUE(log.contains(QStringLiteral("Unexpected m_value: ") + QString::number(code)));
    }
}

TEST(HttpMethodTest, NamesParseWithoutRegardToCase)
{
    // Starts from Patch each time, so a pass shows that fromString really wrote Get.
    for (const char* text : {"GET", "get", "Get"}) {
        HttpMethod method(HttpMethod::Patch);
        EXPECT_TRUE(HttpMethod::fromString(QString::fromUtf8(text), &method)) << text;
        EXPECT_EQ(method, HttpMethod::Get);
    }
    HttpMethod method;
    EXPECT_TRUE(HttpMethod::fromString(QStringLiteral("pAtCh"), &method));
    // name() gives the canonical spelling whatever case was parsed.
    EXPECT_EQ(method.name(), QStringLiteral("Patch"));
    // A longer word and an empty string are both rejected.
    EXPECT_FALSE(HttpMethod::fromString(QStringLiteral("GETS"), &method));
    EXPECT_FALSE(HttpMethod::fromString(QString(), &method));
}

// Shows that set removes every header of that name, matched case-insensitively, and appends one at
// the end in the new spelling, rather than replacing in place.
TEST(HttpHeadersTest, SetReplacesEveryHeaderOfTheNameAtTheEnd)
{
    HttpResponse response;
    response.setContentType(QStringLiteral("application/json"));
    // A new response already carries Connection, and setContentType adds Content-Type after it.
    EXPECT_EQ(headerNames(response.headers()), (QStringList{"Connection", "Content-Type"}));
    response.headers().add(QStringLiteral("X-A"), QStringLiteral("1"));
    response.headers().set(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    EXPECT_EQ(headerNames(response.headers()), (QStringList{"Connection", "X-A", "content-type"}));
    EXPECT_EQ(response.headers().contentType(), QStringLiteral("text/plain"));
    EXPECT_EQ(response.headers().toByteArray(),
              QByteArray("Connection: keep-alive\r\nX-A: 1\r\ncontent-type: text/plain\r\n"));
}

TEST(HttpHeadersTest, ContentLength)
{
    // The name matches in any case; a non-numeric or empty value, or a missing header, gives -1.
    EXPECT_EQ(headersOf({{"Content-Length", "0"}}).contentLength(), 0);
    EXPECT_EQ(headersOf({{"content-length", "42"}}).contentLength(), 42);
    EXPECT_EQ(headersOf({{"Content-Length", "12ab"}}).contentLength(), -1);
    EXPECT_EQ(headersOf({{"Content-Length", ""}}).contentLength(), -1);
    EXPECT_EQ(HttpHeaders().contentLength(), -1);
}

// The boundary is found only in a multipart/form-data type. Type and parameter names match in any
// case, and quotes are removed. A missing ';', another multipart subtype, or an empty boundary
// gives an empty result, and isMultipartFormData follows whether a boundary was found.
TEST(HttpHeadersTest, MultipartBoundaryIsFoundByNameAndUnquoted)
{
    const std::pair<const char*, const char*> cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"MULTIPART/FORM-DATA; BOUNDARY=\"a b:c\"", "a b:c"},
        {"multipart/form-data; charset=utf-8; boundary=xyz", "xyz"},
        {"multipart/form-data;boundary=q", "q"},
        {"multipart/form-data boundary=x", ""},
        {"multipart/mixed; boundary=x", ""},
        {"multipart/form-data; name=x", ""},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"\"", ""},
        {"text/plain", ""},
    };
    for (const auto& [type, boundary] : cases) {
        const HttpHeaders headers = headersOf({{"Content-Type", type}});
        EXPECT_EQ(headers.multipartFormDataBoundary(), QByteArray(boundary)) << type;
        EXPECT_EQ(headers.isMultipartFormData(), *boundary != 0) << type;
    }
    // 71 characters, one more than the 70 a multipart boundary may have, so it is rejected.
    const QByteArray tooLong = "multipart/form-data; boundary=" + QByteArray(71, 'b');
    EXPECT_TRUE(headersOf({{"Content-Type", tooLong.constData()}}).multipartFormDataBoundary().isEmpty());
}

TEST(HttpCookieTest, SetCookieText)
{
    // A default cookie renders as empty text; set attributes follow the name and value in a fixed
    // order, each ended by a semicolon.
    EXPECT_EQ(HttpCookie().toString(), QString());
    HttpCookie cookie(QStringLiteral("name"), QStringLiteral("value"));
    cookie.setPath(QStringLiteral("/api/v1"));
    cookie.setSecure(true);
    cookie.setHttpOnly(true);
    cookie.setSameSite(QStringLiteral("Strict"));
    EXPECT_EQ(cookie.toString(), QStringLiteral("name=value;Path=/api/v1;Secure;HttpOnly;SameSite=Strict;"));

    HttpCookie expiring(QStringLiteral("name"), QStringLiteral("value"));
    // Expires is printed before Domain and Max-Age, whatever order they were set in.
    expiring.setExpires(QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    expiring.setMaxAge(60);
    expiring.setDomain(QStringLiteral("example.org"));
    EXPECT_EQ(expiring.toString(),
              QStringLiteral("name=value;Expires=Thu, 01 Jan 2026 10:00:00 GMT;Domain=example.org;Max-Age=60;"));
}

TEST(HttpResponseTest, BodiesAndReadiness)
{
    HttpResponse response;
    int readyCount = 0;
    QObject::connect(&response, &HttpResponse::responseReady, [&] { ++readyCount; });
    // A null device is ignored: no signal, and the response is not ready.
    response.setMessageBody(static_cast<QIODevice*>(nullptr));
    EXPECT_EQ(readyCount, 0);
    EXPECT_FALSE(response.isReady());

    // A byte body emits responseReady once and reads back through messageBody(); the status line
    // defaults to 200 OK.
    response.setMessageBody(QByteArray("hello"));
    EXPECT_EQ(readyCount, 1);
    ASSERT_NE(response.messageBody(), nullptr);
    EXPECT_EQ(response.messageBody()->readAll(), QByteArray("hello"));
    EXPECT_EQ(response.statusLine(), QByteArray("HTTP/1.1 200 OK"));

    // A device that cannot be read is a failure, never an empty success.
    HttpResponse refused;
    test_support::LogCapture log;
    // The path does not exist, so opening fails; deleting the device right after the call, then
    // seeing messageBody() null, shows the response kept no pointer to it.
    auto* closed = new QFile(QStringLiteral("/nonexistent/file"));
    refused.setMessageBody(closed);
    delete closed;
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to set QIODevice for Read/Write")));
    // The failure becomes a ready 500 answer with no body.
    EXPECT_EQ(refused.statusCode().value(), 500);
    EXPECT_EQ(refused.messageBody(), nullptr);
    EXPECT_TRUE(refused.isReady());
}

// Only octet-stream file bodies get an ETag of 40 hex digits, and the tag changes with the file's
// modification time.
TEST(HttpResponseTest, FileBodyOfOctetStreamCarriesEntityTagThatFollowsModification)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("abc");
    writer.close();

    // Each call opens a new QFile, so each tag is read from the file's current state.
    const auto tagOf = [&](const QString& contentType) {
        HttpResponse response;
        response.setContentType(contentType);
        auto* file = new QFile(path);
        EXPECT_TRUE(file->open(QIODevice::ReadOnly));
        response.setMessageBody(file);
        return response.headers().value(QStringLiteral("ETag"));
    };
    const QString first = tagOf(QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(tagOf(QStringLiteral("text/plain")).isNull());

    QFile touch(path);
    ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
    // Moves the modification time an hour back, so it surely differs from when the first tag was
    // taken.
    ASSERT_TRUE(touch.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    touch.close();
    EXPECT_NE(tagOf(QStringLiteral("application/octet-stream")), first);
}

TEST(HttpSessionTest, IdsAreFortyHexDigitsAndDiffer)
{
    // Two fresh sessions; each id must be 40 lowercase hex digits, and the two must differ.
    HttpSession a;
    HttpSession b;
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    EXPECT_TRUE(hex.match(a.id()).hasMatch());
    EXPECT_TRUE(hex.match(b.id()).hasMatch());
    EXPECT_NE(a.id(), b.id());
}

TEST(HttpSessionPoolTest, ExpiryPassDeletesSessionsIdleTooLong)
{
    QObject owner;
    auto* pool = new HttpSessionPool(&owner);
    // Calls the service slot by name through invokeMethod, so the test does not wait for a timer.
    QMetaObject::invokeMethod(pool, "service"); // an empty pool stays empty
    EXPECT_EQ(pool->size(), 0);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPointer<HttpSession> old = new HttpSession();
    // One second past the idle limit, so it must be removed; the other session sits 60 s short of
    // the limit and must stay.
    old->setLastAccessUtcMillis(now - HttpSessionPool::kSessionIdleMillis - 1000);
    QPointer<HttpSession> fresh = new HttpSession();
    fresh->setLastAccessUtcMillis(now - HttpSessionPool::kSessionIdleMillis + 60000);
    pool->add(old);
    pool->add(fresh);
    QMetaObject::invokeMethod(pool, "service");
    EXPECT_TRUE(old.isNull());
    ASSERT_FALSE(fresh.isNull());
    EXPECT_EQ(pool->size(), 1);
    EXPECT_EQ(pool->find(fresh->id()), fresh.data());
    // Deleting a session from outside also takes it out of the pool.
    delete fresh.data();
    EXPECT_EQ(pool->size(), 0);
}

// Builds a request with a Cookie header and the cookies parsed from it, splitting on ';' and then
// on '='. Pieces without exactly one '=' are skipped, and the caller owns the returned request.
HttpRequest* requestWithCookies(const char* cookieHeader)
{
    HttpRequestData data;
    data.m_headers.add(QStringLiteral("Cookie"), QString::fromUtf8(cookieHeader));
    for (const QString& piece : QString::fromUtf8(cookieHeader).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList pair = piece.split(QLatin1Char('='));
        if (pair.size() == 2)
            data.m_cookies.append(HttpCookie(pair[0].trimmed(), pair[1].trimmed()));
    }
    return new HttpRequest(data);
}

TEST(TalmexUserSessionIdCookieTest, ReadsAndWrites)
{
    const QByteArray id = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    HttpResponse response;
    TalmexUserSessionIdCookie(id).writeTo(&response);
    const QString setCookie = response.headers().value(QStringLiteral("Set-Cookie"));
    // The written cookie carries the id in hex, with Path=/api/v1, Secure, HttpOnly and
    // SameSite=Strict.
    EXPECT_EQ(setCookie, QStringLiteral("TalmexUserSessionId=") + QString::fromLatin1(id.toHex())
                             + QStringLiteral(";Path=/api/v1;Secure;HttpOnly;SameSite=Strict;"));

    struct Case {
        const char* cookie;
        QByteArray expected;
        bool logged;
    };
    // The cookie name matches only in its exact case, while the hex value parses in either case.
    // An empty value gives an empty id. The pair with "zz" first gives an empty id and a log line.
    // Other cookies alongside do not get in the way.
    const Case cases[] = {
        {"TalmexUserSessionId=00AAff", QByteArray::fromHex("00aaff"), false},
        {"talmexusersessionid=00aa", QByteArray(), false},
        {"TalmexUserSessionId=", QByteArray(), false},
        {"TalmexUserSessionId=zz; TalmexUserSessionId=00", QByteArray(), true},
        {"a=1; TalmexUserSessionId=0102", QByteArray::fromHex("0102"), false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HttpRequest> request(requestWithCookies(c.cookie));
        test_support::LogCapture log;
        EXPECT_EQ(TalmexUserSessionIdCookie::getFrom(request.get()).userSessionId(), c.expected) << c.cookie;
        EXPECT_EQ(log.contains(QStringLiteral("Cannot parse userSessionIdHex:")), c.logged) << c.cookie;
    }
}

} // namespace
