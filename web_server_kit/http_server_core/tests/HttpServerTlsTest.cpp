// The kit served over TLS to curl and to a raw TLS client.
#include "HttpResponse.h"
#include "HttpTestApp.h"
#include "tls_socket/TlsServerSocket.h"

#include "TestUtil.h"
#include "TlsCloseClient.h"
#include "UploadFolderScope.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace {

using http_test::HttpTestApp;
using http_test::RawTlsClient;
using http_test::runCurl;

// curl -i output: the last response's head and body.
http_test::RawResponse lastCurlResponse(const QByteArray& output, bool head = false)
{
    const QList<http_test::RawResponse> responses = http_test::parseResponses(output, head ? 1000 : 0);
    return responses.isEmpty() ? http_test::RawResponse() : responses.last();
}

QJsonObject jsonOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

const QByteArray kKeepAlive = "Connection: keep-alive\r\n";

TEST(HttpServerTlsTest, JsonAnswerHeaderOrderAndKeepAlive)
{
    HttpTestApp app;
    const auto result = runCurl({"-i", "-H", "Connection: keep-alive", app.url("/json"), app.url("/json"), "-w",
                                 "connects=%{num_connects}\n"});
    ASSERT_EQ(result.exitCode, 0) << result.output.constData();
    const auto response = lastCurlResponse(result.output);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.headerNames(), (QByteArrayList{"Connection", "Content-Type", "Content-Length"}));
    EXPECT_EQ(response.header("Connection"), QByteArray("keep-alive"));
    EXPECT_TRUE(result.output.contains("{\"ok\":true}connects=1\n"));
    // The second transfer reused the first connection.
    EXPECT_TRUE(result.output.contains("{\"ok\":true}connects=0\n")) << result.output.constData();

    // Without keep-alive the answer says close, and the next transfer connects anew.
    const auto closing = runCurl({"-i", app.url("/json"), app.url("/json"), "-w", "connects=%{num_connects}\n"});
    ASSERT_EQ(closing.exitCode, 0);
    EXPECT_EQ(lastCurlResponse(closing.output).header("Connection"), QByteArray("close"));
    EXPECT_EQ(closing.output.count("connects=1\n"), 2) << closing.output.constData();
    EXPECT_EQ(app.requestCount(), 4);
}

TEST(HttpServerTlsTest, QueryCookiesHeadersAndBody)
{
    HttpTestApp app;
    const auto result = runCurl({app.url("/echo?q=a+b%20c&x=1&k=v=w&z"), "-b", "a=1; b = 2", "-H", "X-Pad:   spaced  ",
                                 "-X", "PUT", "--data-binary", "payload"});
    ASSERT_EQ(result.exitCode, 0);
    const QJsonObject echo = jsonOf(result.output);
    EXPECT_EQ(echo["method"].toString(), QStringLiteral("Put"));
    EXPECT_EQ(echo["path"].toString(), QStringLiteral("/echo"));
    EXPECT_EQ(echo["query"].toObject(), (QJsonObject{{"q", "a b c"}, {"x", "1"}}));
    EXPECT_EQ(echo["cookies"].toObject(), (QJsonObject{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(echo["headers"].toArray().contains(QStringLiteral("X-Pad: spaced")));
    EXPECT_EQ(echo["body"].toString(), QStringLiteral("payload"));

    const auto cookie = runCurl({"-i", app.url("/cookie")});
    EXPECT_EQ(lastCurlResponse(cookie.output).header("Set-Cookie"),
              "TalmexUserSessionId=" + QByteArray(32, '\x5a').toHex() + ";Path=/api/v1;Secure;HttpOnly;SameSite=Strict;");
}

QString writeUploadFile(const QTemporaryDir& dir, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 13) % 251);
    // Near-delimiters inside the data.
    bytes.replace(1000, 11, "\r\n--\r\n--\r\n\r");
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(HttpServerTlsTest, MultipartUploadFromCurl)
{
    QTemporaryDir source;
    const QString path = writeUploadFile(source, 700 * 1024);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sha1 = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();

    HttpTestApp app;
    http_test::UploadFolderScope uploads;
    const auto result = runCurl({app.url("/echo"), "-F", "field=value", "-F", "file=@" + path});
    ASSERT_EQ(result.exitCode, 0);
    const QJsonArray parts = jsonOf(result.output)["parts"].toArray();
    ASSERT_EQ(parts.size(), 2) << result.output.constData();
    EXPECT_EQ(parts[0].toObject()["name"].toString(), QStringLiteral("field"));
    EXPECT_EQ(parts[0].toObject()["size"].toInt(), 5);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("upload.bin"));
    EXPECT_EQ(parts[1].toObject()["size"].toInt(), 700 * 1024);
    EXPECT_EQ(parts[1].toObject()["sha1hex"].toString().toLatin1(), sha1);
    EXPECT_TRUE(test_support::waitUntil([&] { return uploads.fileCount() == 0; }));
}

TEST(HttpServerTlsTest, BodiesLargerThanTheSocketBufferArriveWhole)
{
    QTemporaryDir source;
    const QString path = writeUploadFile(source, 6 * 1024 * 1024);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    const QByteArray sha1 = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
    HttpTestApp app;
    http_test::UploadFolderScope uploads;
    const auto multipart = runCurl({app.url("/echo"), "-F", "file=@" + path}, 60000);
    ASSERT_EQ(multipart.exitCode, 0) << multipart.errorOutput.constData();
    const QJsonArray parts = jsonOf(multipart.output)["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject()["size"].toInt(), content.size());
    EXPECT_EQ(parts[0].toObject()["sha1hex"].toString().toLatin1(), sha1);
    const auto plain = runCurl({"-i", app.url("/json"), "-H", "Content-Type: application/octet-stream",
                                "--data-binary", "@" + path}, 60000);
    ASSERT_EQ(plain.exitCode, 0) << plain.errorOutput.constData();
    EXPECT_EQ(lastCurlResponse(plain.output).body, QByteArray("{\"ok\":true}"));
}

// The application may decide on a body after the headers' delivery: the
// body waits unread meanwhile, and is then read whole, or refused with the
// application's answer and the connection's end. Requests behind it on the
// connection wait too.
TEST(HttpServerTlsTest, ABodyDecidedOnLaterIsReadOrRefusedThen)
{
    QTemporaryDir source;
    const QString path = writeUploadFile(source, 300 * 1024);
    http_test::UploadFolderScope uploads;
    HttpTestApp app;
    const auto admitted = runCurl({app.url("/echo"), "-H", "X-Decide-Later: admit", "-F", "file=@" + path}, 60000);
    ASSERT_EQ(admitted.exitCode, 0) << admitted.errorOutput.constData();
    const QJsonArray parts = jsonOf(admitted.output)["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject()["size"].toInt(), 300 * 1024);

    const auto refused = runCurl({"-i", app.url("/echo"), "-H", "X-Decide-Later: refuse", "-F", "file=@" + path});
    const auto response = lastCurlResponse(refused.output);
    EXPECT_EQ(response.statusCode, 401) << refused.output.constData() << refused.errorOutput.constData();
    EXPECT_EQ(response.header("Connection"), QByteArray("close"));
    EXPECT_EQ(response.body, QByteArray("refused later"));
    EXPECT_EQ(app.requestCount(), 1);

    // Pipelined behind a held body: answered in order once it is read.
    http_test::RawTlsClient client(app.port());
    ASSERT_TRUE(client.isEncrypted());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nX-Decide-Later: admit\r\n"
                "Content-Length: 5\r\n\r\nhello"
                "GET /json HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2)) << client.received().constData();
    const QList<http_test::RawResponse> answers = http_test::parseResponses(client.received());
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(jsonOf(answers[0].body)["body"].toString(), QStringLiteral("hello"));
    EXPECT_EQ(answers[1].body, QByteArray("{\"ok\":true}"));
    EXPECT_TRUE(test_support::waitUntil([&] { return uploads.fileCount() == 0; }));
}

TEST(HttpServerTlsTest, RefusedUploadsLeaveNothingOnDisk)
{
    QTemporaryDir source;
    const QString path = writeUploadFile(source, 300 * 1024);
    http_test::UploadFolderScope uploads;
    test_support::LogCapture log;

    HttpTestApp app;
    // Refused by the application after the headers, with an answer.
    const auto answered = runCurl({"-i", app.url("/refuse-answer"), "-F", "file=@" + path});
    const auto response = lastCurlResponse(answered.output);
    EXPECT_EQ(response.statusCode, 401) << answered.output.constData() << answered.errorOutput.constData();
    EXPECT_EQ(response.header("Connection"), QByteArray("close"));
    EXPECT_EQ(response.body, QByteArray("{\"refused\":true}"));
    // Refused without an answer: the connection just ends.
    EXPECT_NE(runCurl({app.url("/refuse"), "-F", "a=b"}).exitCode, 0);
    EXPECT_EQ(app.headerCount(), 2);

    HttpServerLimits limits;
    limits.m_maxMultipartParts = 2;
    limits.m_maxMultipartBodyLength = 200 * 1024;
    HttpTestApp limited(limits);
    // A declared length over the limit is refused (with 413) before the
    // application hears of it; too many parts once the third part's headers
    // are in, with 400 and the bound's text, before the connection closes.
    const auto tooLong = runCurl({"-i", limited.url("/echo"), "-F", "file=@" + path});
    EXPECT_EQ(lastCurlResponse(tooLong.output).statusCode, 413) << tooLong.output.constData();
    EXPECT_EQ(limited.headerCount(), 0);
    const auto tooMany = runCurl({"-i", limited.url("/echo"), "-F", "a=1", "-F", "b=2", "-F", "c=3"});
    const http_test::RawResponse tooManyResponse = lastCurlResponse(tooMany.output);
    EXPECT_EQ(tooManyResponse.statusCode, 400) << tooMany.output.constData();
    EXPECT_EQ(tooManyResponse.header("Connection"), QByteArray("close"));
    EXPECT_EQ(jsonOf(tooManyResponse.body)["errorText"].toString(),
              QStringLiteral("The upload holds more than 2 parts; at most 2 are allowed."));
    EXPECT_EQ(jsonOf(tooManyResponse.body)["httpStatusCode"].toInt(), 400);
    EXPECT_EQ(limited.headerCount(), 1);
    EXPECT_EQ(app.requestCount() + limited.requestCount(), 0);
    EXPECT_TRUE(test_support::waitUntil([&] { return uploads.fileCount() == 0; }))
        << uploads.fileCount();
    EXPECT_TRUE(log.contains(QStringLiteral("Refusing an upload of 127.0.0.1 midway: it holds more than 2 parts.")));
}

// Part files go into the upload folder the server was given, never into the
// system's temporary folder; one that cannot be made there or written to (a
// folder that is no folder, a full disk) is answered 507 with a text before
// the connection closes, and leaves nothing behind.
TEST(HttpServerTlsTest, PartFilesLiveInTheUploadFolderAndAFailedWriteIsAnswered)
{
    QTemporaryDir source;
    const QString path = writeUploadFile(source, 300 * 1024);
    http_test::UploadFolderScope systemTemporaryFolder;
    QTemporaryDir uploads;

    HttpTestApp app;
    app.setUploadFolder(uploads.path());
    const auto stored = runCurl({app.url("/echo"), "-F", "file=@" + path});
    ASSERT_EQ(stored.exitCode, 0);
    const QJsonArray parts = jsonOf(stored.output)["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject()["folder"].toString(), QFileInfo(uploads.path()).absoluteFilePath());
    EXPECT_EQ(parts[0].toObject()["size"].toInt(), 300 * 1024);

    struct WriteFailure {
        const char* what;
        std::function<QString()> uploadFolder;
        // The process may write files of at most this size (0: no limit).
        rlim_t fileSizeLimit;
    };
    const QString notAFolder = source.filePath(QStringLiteral("not-a-folder"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const QList<WriteFailure> failures = {
        {"a part file cannot be made", [&] { return notAFolder; }, 0},
        {"the disk fills while a part is written", [&] { return uploads.path(); }, 64 * 1024},
    };
    // Past the limit a write fails instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const WriteFailure& failure : failures) {
        app.setUploadFolder(failure.uploadFolder());
        rlimit previous {};
        getrlimit(RLIMIT_FSIZE, &previous);
        if (failure.fileSizeLimit != 0) {
            rlimit limited = previous;
            limited.rlim_cur = failure.fileSizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const auto answered = runCurl({"-i", app.url("/echo"), "-F", "file=@" + path});
        setrlimit(RLIMIT_FSIZE, &previous);
        const auto response = lastCurlResponse(answered.output);
        EXPECT_EQ(response.statusCode, 507) << failure.what << answered.output.constData()
                                            << answered.errorOutput.constData();
        EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("errorText")).toString(),
                  QStringLiteral("The server cannot store the request's upload."))
            << failure.what;
        EXPECT_EQ(response.header("Connection"), QByteArray("close")) << failure.what;
        EXPECT_TRUE(test_support::waitUntil([&] { return QDir(uploads.path()).isEmpty(); })) << failure.what;
    }
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(systemTemporaryFolder.fileCount(), 0);
}

TEST(HttpServerTlsTest, ByteRangesEntityTagsAndHead)
{
    HttpTestApp app;
    const QByteArray content = HttpTestApp::fileContent();
    const auto get = [&](const QStringList& extra, const QString& path = QStringLiteral("/file")) {
        const auto result = runCurl(QStringList{"-i", app.url(path)} + extra);
        EXPECT_EQ(result.exitCode, 0);
        return lastCurlResponse(result.output);
    };
    const auto whole = get({});
    EXPECT_EQ(whole.statusCode, 200);
    EXPECT_EQ(whole.headerNames(), (QByteArrayList{"Connection", "Content-Type", "ETag", "Content-Length", "Accept-Ranges"}));
    EXPECT_EQ(whole.body, content);
    const QByteArray etag = whole.header("ETag");
    ASSERT_EQ(etag.size(), 40);

    struct Case {
        const char* name;
        QStringList args;
        int status;
        QByteArray contentRange;
        QByteArray body;
    };
    const QString date = QStringLiteral("If-Range: Thu, 01 Jan 2026 10:00:00 GMT");
    const Case cases[] = {
        {"open range", {"-r", "10-"}, 206, "bytes 10-99/100", content.mid(10)},
        {"closed range", {"-r", "10-19"}, 206, "bytes 10-19/100", content.mid(10, 10)},
        {"end past the body", {"-r", "90-200"}, 206, "bytes 90-99/100", content.mid(90)},
        {"start at the end", {"-r", "100-"}, 416, "bytes */100", QByteArray()},
        {"suffix range", {"-H", "Range: bytes=-10"}, 200, QByteArray(), content},
        {"several ranges", {"-r", "0-1,5-6"}, 200, QByteArray(), content},
        {"matching If-Range", {"-r", "10-", "-H", "If-Range: " + QString::fromLatin1(etag)}, 206, "bytes 10-99/100",
         content.mid(10)},
        {"other If-Range", {"-r", "10-", "-H", "If-Range: 0000"}, 200, QByteArray(), content},
        {"date If-Range", {"-r", "10-", "-H", date}, 200, QByteArray(), content},
    };
    for (const Case& c : cases) {
        const auto response = get(c.args);
        EXPECT_EQ(response.statusCode, c.status) << c.name;
        EXPECT_EQ(response.header("Content-Range"), c.contentRange) << c.name;
        EXPECT_EQ(response.header("Content-Length").toLongLong(), c.body.size()) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        EXPECT_EQ(response.header("Accept-Ranges").isEmpty(), c.status != 200) << c.name;
    }
    // Any 200 body may be ranged; other statuses ignore the Range header.
    EXPECT_EQ(get({"-r", "1-"}, QStringLiteral("/json")).body, QByteArray("\"ok\":true}"));
    const auto notFound = get({"-r", "1-"}, QStringLiteral("/status404"));
    EXPECT_EQ(notFound.statusCode, 404);
    EXPECT_EQ(notFound.body, QByteArray("not found"));
    // Without an entity tag an If-Range never matches.
    const auto text = get({"-r", "10-", "-H", "If-Range: x"}, QStringLiteral("/text-file"));
    EXPECT_EQ(text.statusCode, 200);
    EXPECT_TRUE(text.header("ETag").isEmpty());
    // A file that cannot be opened is a failure.
    EXPECT_EQ(get({}, QStringLiteral("/missing-file")).statusCode, 500);

    // HEAD: the same head as GET, no body bytes.
    RawTlsClient client(app.port());
    client.send("HEAD /file HTTP/1.1\r\n" + kKeepAlive + "\r\nGET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    ASSERT_TRUE(test_support::waitUntil([&] { return http_test::parseResponses(client.received(), 1).size() == 2; }));
    const auto responses = http_test::parseResponses(client.received(), 1);
    EXPECT_EQ(responses[0].header("Content-Length"), QByteArray("100"));
    EXPECT_EQ(responses[0].header("ETag"), etag);
    EXPECT_TRUE(responses[0].body.isEmpty());
    EXPECT_EQ(responses[1].body, QByteArray("{\"ok\":true}"));
}

TEST(HttpServerTlsTest, PipelinedRequestsAreAnsweredInOrder)
{
    HttpTestApp app;
    RawTlsClient client(app.port());
    ASSERT_TRUE(client.isEncrypted());
    client.send("GET /later HTTP/1.1\r\n" + kKeepAlive + "\r\nGET /json HTTP/1.1\r\n" + kKeepAlive
                + "\r\nPOST /echo HTTP/1.1\r\n" + kKeepAlive + "Content-Length: 3\r\n\r\nabc");
    ASSERT_TRUE(client.waitForResponses(3));
    const auto responses = http_test::parseResponses(client.received());
    EXPECT_EQ(responses[0].body, QByteArray("later"));
    EXPECT_EQ(responses[1].body, QByteArray("{\"ok\":true}"));
    EXPECT_EQ(jsonOf(responses[2].body)["body"].toString(), QStringLiteral("abc"));
    EXPECT_FALSE(client.isClosed());
}

TEST(HttpServerTlsTest, NothingBehindARequestWhoseAnswerClosesIsHandedOn)
{
    // Behind: a request that would change something, and one the
    // application could not tell from a fresh connection's.
    const QByteArray behind = "POST /echo HTTP/1.1\r\n" + kKeepAlive + "Content-Length: 3\r\n\r\nabcGET /json HTTP/1.1\r\n"
        + kKeepAlive + "\r\n";
    struct Case {
        const char* name;
        QByteArray first;
        QByteArray answer;
    };
    const Case cases[] = {
        {"close asked for", "GET /json HTTP/1.1\r\nConnection: close\r\n\r\n", "{\"ok\":true}"},
        {"no keep-alive asked for", "GET /json HTTP/1.1\r\n\r\n", "{\"ok\":true}"},
        {"close asked for, answered later", "GET /later HTTP/1.1\r\nConnection: close\r\n\r\n", "later"},
        {"keep-alive asked for, the answer closes", "GET /close-later HTTP/1.1\r\n" + kKeepAlive + "\r\n",
         "closing"},
    };
    for (const Case& c : cases) {
        HttpTestApp app;
        RawTlsClient client(app.port());
        client.send(c.first + behind);
        EXPECT_TRUE(client.waitForClosed()) << c.name;
        const auto responses = http_test::parseResponses(client.received());
        ASSERT_EQ(responses.size(), 1) << c.name;
        EXPECT_EQ(responses[0].body, c.answer) << c.name;
        EXPECT_EQ(responses[0].header("Connection"), QByteArray("close")) << c.name;
        EXPECT_EQ(app.requestCount(), 1) << c.name;
        EXPECT_EQ(app.headerCount(), 0) << c.name << ": the body request behind was not even announced";
    }
}

TEST(HttpServerTlsTest, ReadingPausesWhileTooManyRequestsWaitForAnswers)
{
    HttpServerLimits limits;
    limits.m_maxPipelinedRequests = 2;
    HttpTestApp app(limits);
    RawTlsClient client(app.port());
    QByteArray requests;
    for (int i = 0; i < 5; ++i)
        requests += "GET " + QByteArray(i % 2 == 0 ? "/later" : "/json") + "?n=" + QByteArray::number(i)
            + " HTTP/1.1\r\n" + kKeepAlive + "\r\n";
    client.send(requests);
    test_support::waitUntil([&] { return app.requestCount() >= 3; }, 200);
    EXPECT_LE(app.requestCount(), 2) << "no more than two requests wait for the application";
    ASSERT_TRUE(client.waitForResponses(5, 10000));
    const auto responses = http_test::parseResponses(client.received());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(responses[i].body, QByteArray(i % 2 == 0 ? "later" : "{\"ok\":true}")) << i;
    EXPECT_EQ(app.requestCount(), 5);
}

TEST(HttpServerTlsTest, ReadingPausesWhileTheClientLeavesLargeAnswersUntaken)
{
    // Each answer alone is over the byte bound; many may wait by count.
    HttpServerLimits limits;
    limits.m_maxPipelinedRequests = 64;
    limits.m_maxUnsentAnswerBytes = 64 * 1024;
    HttpTestApp app(limits);
    RawTlsClient client(app.port());
    client.setReadBufferSize(16384);
    constexpr int kRequests = 16;
    constexpr int kAnswerBytes = 1024 * 1024;
    const QByteArray request = "GET /bytes?n=" + QByteArray::number(kAnswerBytes) + " HTTP/1.1\r\n" + kKeepAlive + "\r\n";
    client.send(request.repeated(kRequests));
    // Until the server hands on no further request for a while (or all).
    int handedOn = -1;
    QElapsedTimer sinceLast;
    test_support::waitUntil([&] {
        if (app.requestCount() != handedOn) {
            handedOn = app.requestCount();
            sinceLast.start();
        }
        return handedOn >= kRequests || sinceLast.elapsed() >= 300;
    }, 10000);
    // What the kernel's buffers take on the way (a few MiB) lets a few more
    // start; without the bound all of them would be held at once.
    EXPECT_LE(handedOn, 8) << "requests handed on while nothing is read";
    client.setReadBufferSize(0);
    // (Parsed once nearly all came: each parse takes all received so far.)
    test_support::waitUntil([&] { return client.received().size() > qsizetype(kRequests) * kAnswerBytes; }, 30000);
    ASSERT_TRUE(client.waitForResponses(kRequests, 10000));
    const auto responses = http_test::parseResponses(client.received());
    ASSERT_EQ(responses.size(), kRequests);
    for (const auto& response : responses)
        EXPECT_EQ(response.body.size(), kAnswerBytes);
    EXPECT_EQ(app.requestCount(), kRequests);
}

TEST(HttpServerTlsTest, WaitingUploadsOfOneConnectionHoldNoMoreFilesThanOneRequestMay)
{
    // Sixteen pipelined uploads of 64 parts each, none answered: reading
    // stops once the waiting requests hold a request's worth of part files,
    // rather than opening 1,024 files for one connection.
    HttpTestApp app;
    app.setPeerCloseAnswerTimeout(1000);
    http_test::UploadFolderScope uploads;
    RawTlsClient client(app.port());
    QByteArray body;
    for (int i = 0; i < 64; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"p" + QByteArray::number(i) + "\"\r\n\r\nv\r\n";
    body += "--b--\r\n";
    QByteArray requests;
    for (int i = 0; i < 16; ++i)
        requests += "POST /hold HTTP/1.1\r\n" + kKeepAlive + "Content-Type: multipart/form-data; boundary=b\r\n"
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    client.send(requests);
    test_support::waitUntil([&] { return app.requestCount() >= 16; }, 1500);
    EXPECT_LE(app.requestCount(), 2);
    EXPECT_LE(uploads.fileCount(), 2 * 64);
    // The client's close cuts the request it left unfinished at once; the
    // ones it finished still wait for their answers, which never come here,
    // until the socket's time for answering a closed peer is up.
    client.disconnect();
    EXPECT_TRUE(test_support::waitUntil([&] { return uploads.fileCount() == 0; },
                                        app.peerCloseAnswerTimeout() + 15000));
}

// Pipelined keep-alive requests in one write, then the client's close: every
// one is answered, in order, before the server's close_notify; one answered
// only later by the application holds back those behind it, not the close.
TEST(HttpServerTlsTest, PipelinedRequestsSentRightBeforeTheClientsCloseAreAllAnswered)
{
    HttpTestApp app;
    for (const int count : {2, 300}) {
        for (const char* mode : {"close_notify", "fin"}) {
            SCOPED_TRACE(std::to_string(count) + " " + mode);
            const int before = app.requestCount();
            QByteArray requests;
            for (int i = 0; i < count; ++i)
                requests += "GET " + QByteArray(i == count / 2 ? "/later" : "/json") + "?n=" + QByteArray::number(i)
                    + " HTTP/1.1\r\n" + kKeepAlive + "\r\n";
            test_support::TlsCloseClient client;
            client.start(app.port(), requests, QString::fromLatin1(mode));
            ASSERT_TRUE(client.waitForEnd());
            EXPECT_EQ(client.ending(), QByteArray("CLOSE_NOTIFY")) << client.errorOutput().toStdString();
            const auto responses = http_test::parseResponses(client.received());
            ASSERT_EQ(responses.size(), count);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(responses[i].body, QByteArray(i == count / 2 ? "later" : "{\"ok\":true}")) << i;
            EXPECT_EQ(app.requestCount() - before, count);
        }
    }
}

TEST(HttpServerTlsTest, MalformedRequestsCloseWithoutAnswer)
{
    HttpTestApp app;
    const QByteArray cases[] = {
        "GET /" + QByteArray(40000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /" + QByteArray(40000, 'a'),
        "BREW /pot HTTP/1.1\r\n\r\n",
        // White space before the colon: a name no proxy would take for Content-Length.
        "POST /echo HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello",
        "POST /echo HTTP/1.1\r\nContent-Length\t: 5\r\n\r\nhello",
        "POST /echo HTTP/1.1\r\nContent-Length\v: 5\r\n\r\nhello",
    };
    for (const QByteArray& request : cases) {
        test_support::LogCapture log;
        RawTlsClient client(app.port());
        client.send(request);
        EXPECT_TRUE(client.waitForClosed()) << request.left(60).constData();
        EXPECT_TRUE(client.received().isEmpty()) << request.left(60).constData();
        EXPECT_TRUE(log.contains(QStringLiteral("malformed or beyond a bound; closing the connection.")));
    }
    EXPECT_EQ(app.requestCount(), 0);
}

TEST(HttpServerTlsTest, BodiesThatCannotBeReadAreAnsweredBeforeTheConnectionCloses)
{
    HttpServerLimits limits;
    limits.m_maxMultipartBodyLength = 1000;
    HttpTestApp app(limits);
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"chunked", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         501},
        {"chunked, with a length too", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc",
         501},
        {"coded GET", "GET /json HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"a type without a length", "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{}", 411},
        {"longer than the limit", "POST /echo HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"GET longer than the limit", "GET /json HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", 413},
        {"GET longer than what is read past", "GET /json HTTP/1.1\r\nContent-Length: 16385\r\n\r\n", 413},
        {"upload longer than the limit",
         "POST /echo HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 1001\r\n\r\n", 413},
    };
    // All at once: each connection lingers a while after its refusal.
    std::vector<std::unique_ptr<RawTlsClient>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<RawTlsClient>(app.port()));
        clients.back()->send(c.request + "GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(clients[i]->waitForClosed(10000)) << c.name;
        const QList<http_test::RawResponse> responses = http_test::parseResponses(clients[i]->received());
        ASSERT_EQ(responses.size(), 1) << c.name << ": " << clients[i]->received().constData();
        EXPECT_EQ(responses[0].statusCode, c.status) << c.name;
        EXPECT_EQ(responses[0].header("Connection"), QByteArray("close")) << c.name;
        // One JSON object with the status and a text to show.
        EXPECT_EQ(responses[0].header("Content-Type"), QByteArray("application/json")) << c.name;
        const QJsonObject refusal = QJsonDocument::fromJson(responses[0].body).object();
        EXPECT_EQ(refusal.value(QStringLiteral("httpStatusCode")).toInt(), c.status) << c.name;
        EXPECT_FALSE(refusal.value(QStringLiteral("errorText")).toString().isEmpty()) << c.name;
    }
    EXPECT_EQ(app.requestCount(), 0);
    EXPECT_EQ(app.headerCount(), 0);
}

namespace {

// A post to the path whose body counts for the user (none when empty); its
// head and the first `sent` bytes of its body.
QByteArray bodyPost(const char* path, const char* user, int length, int sent)
{
    return "POST " + QByteArray(path) + " HTTP/1.1\r\n" + kKeepAlive
        + (*user != '\0' ? "X-User: " + QByteArray(user) + "\r\n" : QByteArray()) + "Content-Length: "
        + QByteArray::number(length) + "\r\n\r\n" + QByteArray(sent, 'b');
}

// The one answer of a connection the server closed after it.
http_test::RawResponse refusalOf(RawTlsClient& client)
{
    EXPECT_TRUE(client.waitForClosed(10000));
    const QList<http_test::RawResponse> responses = http_test::parseResponses(client.received());
    EXPECT_EQ(responses.size(), 1) << client.received().constData();
    return responses.value(0);
}

} // namespace

// Bodies read into memory count for their address and for their user from
// before their first byte is read until their requests are done with; one
// that does not fit a bound is answered 429 unread (413 when it alone is
// longer) and its connection closes; bodies that go make room again.
TEST(HttpServerTlsTest, BodiesHeldInMemoryAreBoundedPerUserAndPerAddress)
{
    HttpServerLimits limits;
    limits.m_maxBodyBytesPerUser = 2000;
    limits.m_maxBodyBytesPerAddress = 3000;
    HttpTestApp app(limits);
    test_support::LogCapture log;
    const auto headersSeen = [&](int count) {
        return test_support::waitUntil([&] { return app.headerCount() >= count; });
    };
    // One that could never fit its user's bound is too long.
    {
        RawTlsClient tooLong(app.port());
        tooLong.send(bodyPost("/echo", "carol", 2001, 0));
        const http_test::RawResponse response = refusalOf(tooLong);
        EXPECT_EQ(response.statusCode, 413);
        EXPECT_TRUE(response.body.contains("The request's body is longer than the server takes.")) << response.body.constData();
    }
    // Alice's user bound is full: one whole request that waits for its
    // answer, one body under way.
    RawTlsClient aliceWaiting(app.port());
    aliceWaiting.send(bodyPost("/hold", "alice", 1000, 1000));
    ASSERT_TRUE(test_support::waitUntil([&] { return app.heldContext() != nullptr; }));
    RawTlsClient aliceSending(app.port());
    aliceSending.send(bodyPost("/echo", "alice", 1000, 999));
    ASSERT_TRUE(headersSeen(3));
    const auto expectRefused = [](RawTlsClient& client, const char* name, const char* text) {
        const http_test::RawResponse response = refusalOf(client);
        EXPECT_EQ(response.statusCode, 429) << name;
        EXPECT_TRUE(QJsonDocument::fromJson(response.body)
                        .object()
                        .value(QStringLiteral("errorText"))
                        .toString()
                        .startsWith(QLatin1String(text)))
            << name << ": " << response.body.constData();
    };
    // A further body of hers is refused, however small.
    RawTlsClient aliceRefused(app.port());
    aliceRefused.send(bodyPost("/echo", "alice", 10, 10));
    expectRefused(aliceRefused, "alice's third", "Too many of this user's request bodies are being received at once");
    // Bob's fits and fills the address's bound.
    RawTlsClient bobSending(app.port());
    bobSending.send(bodyPost("/echo", "bob", 1000, 999));
    ASSERT_TRUE(headersSeen(5));
    // Now any further body of the address is refused, a user's or not,
    // before the application is asked.
    for (const char* user : {"bob", ""}) {
        RawTlsClient refused(app.port());
        refused.send(bodyPost("/echo", user, 10, 10));
        expectRefused(refused, user, "Too many request bodies from this address are being received at once");
    }
    EXPECT_EQ(app.headerCount(), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("Refusing a request body of 10 bytes from 127.0.0.1: the bodies held in "
                                            "memory for alice come to 2000 bytes, and at most 2000 are held.")));
    EXPECT_TRUE(log.contains(QStringLiteral("for address 127.0.0.1 come to 3000 bytes, and at most 3000 are held.")));
    // Requests that hold no body in memory are served meanwhile: one
    // without a body, and an upload, whose parts go to disk.
    http_test::UploadFolderScope uploads;
    RawTlsClient others(app.port());
    const QByteArray upload = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n"
        + QByteArray(5000, 'u') + "\r\n--b--\r\n";
    others.send("GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\nPOST /echo HTTP/1.1\r\n" + kKeepAlive
                + "X-User: alice\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                + QByteArray::number(upload.size()) + "\r\n\r\n" + upload);
    ASSERT_TRUE(others.waitForResponses(2, 10000));
    for (const http_test::RawResponse& response : http_test::parseResponses(others.received()))
        EXPECT_EQ(response.statusCode, 200);
    // Bodies go with their requests: Alice's body arrives whole and is
    // answered, her waiting request is dropped, Bob's is cut off with its
    // connection. Then the address takes as much as before.
    aliceSending.send("b");
    ASSERT_TRUE(aliceSending.waitForResponses(1));
    EXPECT_EQ(http_test::parseResponses(aliceSending.received()).value(0).statusCode, 200);
    delete app.heldContext();
    bobSending.disconnect();
    EXPECT_TRUE(test_support::waitUntil([&] {
        std::vector<std::unique_ptr<RawTlsClient>> posts;
        for (const char* user : {"alice", "alice", "bob"}) {
            posts.push_back(std::make_unique<RawTlsClient>(app.port()));
            posts.back()->send(bodyPost("/echo", user, 1000, 1000));
        }
        return std::all_of(posts.begin(), posts.end(), [](const auto& post) {
            return post->waitForResponses(1) && http_test::parseResponses(post->received()).value(0).statusCode == 200;
        });
    }, 15000));
}

// A body whose admission waits for the application's decision (as on a
// directory's answer) counts for its address meanwhile, and for its user
// once the decision names one; a body the address has no room for is
// refused at once, without the application being asked; what the client
// sends beyond a waiting body counts like bytes sent ahead.
TEST(HttpServerTlsTest, ABodyWaitingForTheApplicationsDecisionCountsMeanwhile)
{
    HttpServerLimits limits;
    limits.m_maxBodyBytesPerUser = 2000;
    limits.m_maxBodyBytesPerAddress = 3000;
    HttpTestApp app(limits);
    test_support::LogCapture log;
    const QByteArray waitHeader = "X-Decide-Later: wait\r\n";
    const auto waitingPost = [&](const char* user, int length, int sent) {
        QByteArray post = bodyPost("/echo", user, length, sent);
        return post.insert(post.indexOf("Content-Length"), waitHeader);
    };
    RawTlsClient waiting(app.port());
    waiting.send(waitingPost("alice", 2000, 2000));
    ASSERT_TRUE(test_support::waitUntil([&] { return app.waitingBodyCount() == 1; }));
    RawTlsClient refused(app.port());
    refused.send(waitingPost("bob", 1500, 1500));
    const http_test::RawResponse refusal = refusalOf(refused);
    EXPECT_EQ(refusal.statusCode, 429) << refusal.body.constData();
    EXPECT_EQ(app.headerCount(), 1);
    EXPECT_EQ(app.waitingBodyCount(), 1);
    // Once admitted, the body counts for Alice: the rest of her bound is
    // gone, the address's is not.
    app.admitWaitingBodies();
    ASSERT_TRUE(waiting.waitForResponses(1));
    EXPECT_EQ(http_test::parseResponses(waiting.received()).value(0).statusCode, 200);
    RawTlsClient alice(app.port());
    alice.send(waitingPost("alice", 10, 10));
    ASSERT_TRUE(test_support::waitUntil([&] { return app.waitingBodyCount() == 1; }));
    app.admitWaitingBodies();
    ASSERT_TRUE(alice.waitForResponses(1));
    EXPECT_EQ(http_test::parseResponses(alice.received()).value(0).statusCode, 200);

    // Bytes beyond a waiting body do not fit the room the address has left.
    RawTlsClient first(app.port());
    first.send(waitingPost("", 2000, 2000));
    ASSERT_TRUE(test_support::waitUntil([&] { return app.waitingBodyCount() == 1; }));
    RawTlsClient beyond(app.port());
    beyond.send(waitingPost("", 500, 500) + QByteArray(1500, 'x'));
    EXPECT_TRUE(beyond.waitForClosed(10000));
    EXPECT_TRUE(beyond.received().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("bytes ahead of answers it has not taken")));
    app.admitWaitingBodies();
    ASSERT_TRUE(first.waitForResponses(1));
    EXPECT_EQ(http_test::parseResponses(first.received()).value(0).statusCode, 200);
}

// A client that closes its side (a FIN, or a close_notify) before its request
// is whole leaves a request that can never be served: it goes at once, with
// what it holds (its body's count for its address and user, an upload's part
// files), and the connection ends unanswered, long before the head's time or
// the time a closed client has for taking answers is up. So it does where the
// request waits in the middle of a line, and where its body waits for the
// application's decision.
TEST(HttpServerTlsTest, ARequestItsClientLeavesUnfinishedGoesAtOnce)
{
    HttpServerLimits limits;
    limits.m_maxBodyBytesPerUser = 1000;
    limits.m_maxBodyBytesPerAddress = 1000;
    HttpTestApp app(limits);
    http_test::UploadFolderScope uploads;
    QByteArray waitingBody = bodyPost("/echo", "alice", 1000, 500);
    waitingBody.insert(waitingBody.indexOf("Content-Length"), "X-Decide-Later: wait\r\n");
    struct Case {
        const char* name;
        QByteArray request;
        const char* closeMode;
    };
    const Case cases[] = {
        {"a request line cut", "POST /ec", "fin"},
        {"a head cut midway through a line", "POST /echo HTTP/1.1\r\nX-User: alice\r\nContent-Le", "fin"},
        {"a body cut", bodyPost("/echo", "alice", 1000, 500), "fin"},
        {"a body cut with a close_notify", bodyPost("/echo", "alice", 1000, 500), "close_notify"},
        {"a body waiting for the decision, cut", waitingBody, "fin"},
        {"an upload cut",
         "POST /echo HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n--b\r\nContent-Disposition: "
         "form-data; name=\"f\"; filename=\"f\"\r\n\r\n"
             + QByteArray(5000, 'u'),
         "fin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TlsCloseClient client;
        client.start(app.port(), c.request, QString::fromLatin1(c.closeMode));
        ASSERT_TRUE(client.waitForEnd(10000));
        EXPECT_EQ(client.ending(), "CLOSE_NOTIFY") << client.errorOutput().constData();
        EXPECT_TRUE(client.received().isEmpty()) << client.received().constData();
        EXPECT_EQ(uploads.fileCount(), 0);
        EXPECT_EQ(app.waitingBodyCount(), 0);
        // Nothing of it counts any more: a body that fills both bounds is
        // taken.
        RawTlsClient next(app.port());
        next.send(bodyPost("/echo", "alice", 1000, 1000));
        ASSERT_TRUE(next.waitForResponses(1));
        EXPECT_EQ(http_test::parseResponses(next.received()).value(0).statusCode, 200);
    }
    EXPECT_EQ(app.requestCount(), int(std::size(cases)));
}

// While a connection reads no request (here: its answer is never ready),
// what its client sends ahead stays in the socket: it counts like a body
// held, and a connection whose bytes sent ahead do not fit is dropped.
TEST(HttpServerTlsTest, BytesSentAheadOfAPausedReaderCountLikeBodiesHeld)
{
    HttpServerLimits limits;
    limits.m_maxBodyBytesPerUser = 0;
    limits.m_maxBodyBytesPerAddress = 3000;
    HttpTestApp app(limits);
    test_support::LogCapture log;
    const QByteArray held = "GET /hold HTTP/1.1\r\n" + kKeepAlive + "\r\n";
    RawTlsClient waiting(app.port());
    waiting.send(held + bodyPost("/echo", "", 1000, 1000));
    ASSERT_TRUE(test_support::waitUntil([&] { return app.heldContext() != nullptr; }));
    const QPointer<HttpRequestContext> waitingContext = app.heldContext();
    // (Until the server has counted the bytes behind the held request.)
    ASSERT_TRUE(test_support::waitUntil([&] {
        RawTlsClient probe(app.port());
        probe.send(bodyPost("/echo", "", 2900, 2900));
        return probe.waitForResponses(1) && http_test::parseResponses(probe.received()).value(0).statusCode == 429;
    }));
    RawTlsClient aheadTooFar(app.port());
    aheadTooFar.send(held + QByteArray(2500, 'x'));
    EXPECT_TRUE(aheadTooFar.waitForClosed(10000));
    EXPECT_TRUE(aheadTooFar.received().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Dropping a connection of 127.0.0.1 at once: its client sent 2500 bytes "
                                            "ahead of answers it has not taken")));
    // Once the held answer is out, what was sent ahead is read and served.
    ASSERT_NE(waitingContext, nullptr);
    waitingContext->httpResponse()->setMessageBody(QByteArray("held"));
    ASSERT_TRUE(waiting.waitForResponses(2));
    const QList<http_test::RawResponse> responses = http_test::parseResponses(waiting.received());
    EXPECT_EQ(responses.value(0).body, QByteArray("held"));
    EXPECT_EQ(responses.value(1).statusCode, 200);
    // And then the address takes as much as before.
    EXPECT_TRUE(test_support::waitUntil([&] {
        RawTlsClient after(app.port());
        after.send(bodyPost("/echo", "", 2900, 2900));
        return after.waitForResponses(1) && http_test::parseResponses(after.received()).value(0).statusCode == 200;
    }));
}

TEST(HttpServerTlsTest, ABodyMustArriveAtTheLowestRate)
{
    HttpServerLimits limits;
    limits.m_bodyTimeoutMillis = 500;
    limits.m_minBodyBytesPerSecond = 100;
    limits.m_idleTimeoutMillis = 60000;
    HttpTestApp app(limits);
    test_support::LogCapture log;
    // 50 bytes may take 500 ms plus 500 ms; one byte each 100 ms would take 5 s.
    RawTlsClient slow(app.port());
    slow.send("POST /echo HTTP/1.1\r\nContent-Length: 50\r\n\r\n");
    QElapsedTimer elapsed;
    elapsed.start();
    while (!slow.isClosed() && elapsed.elapsed() < 8000) {
        slow.send("x");
        test_support::waitUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(slow.isClosed());
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_TRUE(log.contains(QStringLiteral("HTTP request body not complete in time; closing the connection")));
    EXPECT_EQ(app.requestCount(), 0);
    // A longer body gets longer: 300 bytes may take 3.5 s, and come in 10
    // pieces over some 1.5 s (three times the time without a length).
    RawTlsClient steady(app.port());
    steady.send("POST /echo HTTP/1.1\r\n" + kKeepAlive + "Content-Length: 300\r\n\r\n");
    for (int i = 0; i < 10 && !steady.isClosed(); ++i) {
        test_support::waitUntil([] { return false; }, 150);
        steady.send(QByteArray(30, 'y'));
    }
    EXPECT_TRUE(steady.waitForResponses(1));
    EXPECT_EQ(app.requestCount(), 1);
}

TEST(HttpServerTlsTest, ConnectionsOfOnePeerAreCapped)
{
    HttpServerLimits limits;
    limits.m_maxConnectionsPerPeer = 3;
    HttpTestApp app(limits);
    test_support::LogCapture log;
    std::vector<std::unique_ptr<RawTlsClient>> held;
    // The first connection is answered and kept alive idle; the others wait
    // for their answers.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawTlsClient>(app.port()));
        held.back()->send(QByteArray(i == 0 ? "GET /json" : "GET /hold") + " HTTP/1.1\r\n" + kKeepAlive + "\r\n");
        ASSERT_TRUE(test_support::waitUntil([&] { return app.requestCount() == i + 1; })) << i;
    }
    ASSERT_TRUE(held.front()->waitForResponses(1));
    RawTlsClient refused(app.port());
    refused.send("GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    EXPECT_TRUE(refused.waitForClosed());
    EXPECT_TRUE(refused.received().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("HTTP connection from 127.0.0.1 refused: 3 connections")));
    // Once one goes, the address may connect again. (A connection whose
    // client closes while its answer is still awaited stays until that
    // answer is out, or its time is up.)
    held.front()->disconnect();
    EXPECT_TRUE(test_support::waitUntil([&] {
        RawTlsClient next(app.port());
        next.send("GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
        return next.waitForResponses(1, 2000);
    }, 15000));
}

TEST(HttpServerTlsTest, MultipartFedOneByteAtATime)
{
    HttpTestApp app;
    http_test::UploadFolderScope uploads;
    RawTlsClient client(app.port());
    const QByteArray body = "--b0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n"
                            "ab\r\n--b0x\r\n--b\r\r\n--b0\r\n"
                            "Content-Disposition: form-data; name=\"g\"\r\n\r\nv\r\n--b0--\r\n";
    client.send("POST /echo HTTP/1.1\r\n" + kKeepAlive + "Content-Type: multipart/form-data; boundary=b0\r\n\r\n");
    client.sendByteByByte(body);
    ASSERT_TRUE(client.waitForResponses(1));
    const QJsonArray parts = jsonOf(http_test::parseResponses(client.received())[0].body)["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject()["size"].toInt(), QByteArray("ab\r\n--b0x\r\n--b\r").size());
    EXPECT_EQ(parts[1].toObject()["size"].toInt(), 1);
}

TEST(HttpServerTlsTest, LineBreaksInHeaderValuesNeverReachTheWire)
{
    HttpTestApp app;
    const QByteArray cases[] = {"/reflect?h=a%0D%0AX-Injected:%201", "/reflect?c=v%0AX-Injected:%201",
                                "/reflect?h=a%0DX-Injected:%201"};
    for (const QByteArray& target : cases) {
        test_support::LogCapture log;
        RawTlsClient client(app.port());
        client.send("GET " + target + " HTTP/1.1\r\n" + kKeepAlive + "\r\n");
        EXPECT_TRUE(client.waitForClosed()) << target.constData();
        EXPECT_FALSE(client.received().contains("X-Injected")) << client.received().constData();
        EXPECT_TRUE(client.received().isEmpty()) << client.received().constData();
        EXPECT_TRUE(log.contains(QStringLiteral("not written whole; closing the connection.")));
    }
    // Values without line breaks go out as they are.
    RawTlsClient plain(app.port());
    plain.send("GET /reflect?h=a%20b&c=v HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    ASSERT_TRUE(plain.waitForResponses(1));
    const auto response = http_test::parseResponses(plain.received())[0];
    EXPECT_EQ(response.header("X-Reflect"), QByteArray("a b"));
    EXPECT_EQ(response.header("Set-Cookie"), QByteArray("c=v;"));
}

TEST(HttpServerTlsTest, AnExchangeDeletedWhileItsAnswerIsWrittenEndsTheConnection)
{
    HttpTestApp app;
    test_support::LogCapture log;
    RawTlsClient client(app.port());
    client.send("GET /answer-and-delete HTTP/1.1\r\n" + kKeepAlive + "\r\nGET /json HTTP/1.1\r\n" + kKeepAlive
                + "\r\n");
    EXPECT_TRUE(client.waitForClosed());
    // What went out is a prefix of the answer, never followed by the next one.
    EXPECT_TRUE(client.received().startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(client.received().contains("{\"ok\":true}"));
    EXPECT_TRUE(log.contains(QStringLiteral("not written whole; closing the connection.")));
}

TEST(HttpServerTlsTest, HeadDeadlineHoldsWhileTheIdleTimerRuns)
{
    // The idle time-out far beyond the head's: a head that trickles in must
    // end at the head's deadline, on a fresh connection as on one kept alive.
    HttpServerLimits limits;
    limits.m_idleTimeoutMillis = 60000;
    limits.m_headerTimeoutMillis = 500;
    HttpTestApp app(limits);
    for (const bool isKeptAlive : {false, true}) {
        test_support::LogCapture log;
        RawTlsClient client(app.port());
        if (isKeptAlive) {
            client.send("GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
            ASSERT_TRUE(client.waitForResponses(1));
        }
        QElapsedTimer elapsed;
        elapsed.start();
        client.send("GET /json HTTP/1.1\r\n");
        while (!client.isClosed() && elapsed.elapsed() < 5000) {
            client.send("X: y\r\n");
            test_support::waitUntil([] { return false; }, 100);
        }
        EXPECT_TRUE(client.isClosed()) << isKeptAlive;
        EXPECT_GE(elapsed.elapsed(), 400) << isKeptAlive;
        EXPECT_LT(elapsed.elapsed(), 2500) << isKeptAlive;
        EXPECT_TRUE(log.contains(QStringLiteral("HTTP request head not complete in time; closing the connection")));
        EXPECT_EQ(http_test::parseResponses(client.received()).size(), isKeptAlive ? 1 : 0);
    }
}

TEST(HttpServerTlsTest, TimeOuts)
{
    HttpServerLimits limits;
    limits.m_idleTimeoutMillis = 600;
    limits.m_headerTimeoutMillis = 400;
    HttpTestApp app(limits);
    app.setPeerCloseAnswerTimeout(1000);
    test_support::LogCapture log;

    // Idle after an answer.
    RawTlsClient idle(app.port());
    idle.send("GET /json HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    ASSERT_TRUE(idle.waitForResponses(1));
    EXPECT_TRUE(idle.waitForClosed(3000));

    // A head that trickles in: bytes keep coming, yet the head takes too long.
    RawTlsClient slow(app.port());
    slow.send("GET /json HTTP/1.1\r\n");
    QElapsedTimer elapsed;
    elapsed.start();
    while (!slow.isClosed() && elapsed.elapsed() < 3000) {
        slow.send("X: y\r\n");
        test_support::waitUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(slow.isClosed());
    EXPECT_TRUE(log.contains(QStringLiteral("HTTP request head not complete in time; closing the connection")));
    EXPECT_TRUE(slow.received().isEmpty());

    // A request the application is still working on keeps its connection.
    RawTlsClient waiting(app.port());
    waiting.send("GET /hold HTTP/1.1\r\n" + kKeepAlive + "\r\n");
    EXPECT_FALSE(waiting.waitForClosed(1500));
    // A client that leaves before its answer leaves nothing behind once the
    // socket's time for answering a closed peer is up.
    ASSERT_NE(app.heldContext(), nullptr);
    waiting.disconnect();
    EXPECT_TRUE(test_support::waitUntil([&] { return app.heldContext() == nullptr; },
                                        app.peerCloseAnswerTimeout() + 15000));
}

} // namespace
