// The request reader over a hand-fed device: every split of the input can be
// tried without a network.
#include "../fuzz/ChunkFeedDevice.h"

#include "HttpRequest.h"
#include "HttpServerLimits.h"
#include "impl/HttpRequestStreamReader.h"

#include "TestUtil.h"
#include "UploadFolderScope.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using http_server_core_impl::HttpRequestStreamReader;

// Feeds a reader and collects what it hands over.
class ReaderRig {
public:
    // Default limits unless a test passes its own. The reader is given the address of the rig's
    // device, which already exists here because members are built in declaration order and the
    // device is declared first. The third argument is left null in every rig.
    explicit ReaderRig(const HttpServerLimits& limits = HttpServerLimits())
        : reader(&device, limits, nullptr)
    {
        // Each ready request goes into a unique_ptr, so the rig owns it and deletes it with
        // itself; tests index the requests in the order the reader handed them over.
        QObject::connect(&reader, &HttpRequestStreamReader::httpRequestReady,
                         [this](HttpRequest* request) { requests.emplace_back(request); });
        // Counts the reader's error signals; the tests expect exactly one for each refused input,
        // and none for an accepted one.
        QObject::connect(&reader, &HttpRequestStreamReader::error, [this] { ++errors; });
    }

    // Feeds in pieces of chunk bytes and reads after each, as passes of the
    // event loop would.
    void feed(const QByteArray& bytes, qsizetype chunk = 0)
    {
        // A chunk of zero or less means the whole input is fed in one piece.
        if (chunk <= 0)
            chunk = bytes.size();
        // The last piece may be shorter, because mid stops at the end: 10 bytes in chunks of 3
        // feed as 3, 3, 3 and 1.
        for (qsizetype offset = 0; offset < bytes.size(); offset += chunk) {
            device.feed(bytes.mid(offset, chunk));
            drain();
        }
    }
    // Calls readAvailable until a pass leaves the device's byte count unchanged, so pipelined
    // requests behind the first are read too. Bytes that wait for more input stay on the device
    // and end the loop. Starting from -1 forces at least one pass, even with nothing available.
    void drain()
    {
        for (qint64 before = -1; before != device.bytesAvailable();) {
            before = device.bytesAvailable();
            reader.readAvailable();
        }
    }

    // Must stay declared before the reader, which takes its address at construction.
    ChunkFeedDevice device;
    HttpRequestStreamReader reader;
    std::vector<std::unique_ptr<HttpRequest>> requests;
    int errors = 0;
};

// The method is matched without regard to case, so "get" passes. A doubled space, a missing or
// extra token, an unknown method, an empty line and a CR inside the line are each refused.
TEST(HttpRequestReaderTest, RequestLines)
{
    struct Case {
        QByteArray line;
        bool accepted;
    };
    const Case cases[] = {
        {"get /a HTTP/1.1", true},        {"PATCH /a HTTP/1.1", true},  {"GET  /a HTTP/1.1", false},
        {"GET /a", false},                {"FETCH /a HTTP/1.1", false}, {"", false},
        {"GET /a HTTP/1.1 extra", false}, {"GET /a\r HTTP/1.1", false},  {"GET /a HTTP/1.1\r", false},
    };
    // A fresh rig for each case, so one refusal cannot leave state behind for the next.
    for (const Case& c : cases) {
        ReaderRig rig;
        test_support::LogCapture log;
        // The empty line after the request line ends the head, so an accepted line gives one
        // request with no body.
        rig.feed(c.line + "\r\n\r\n");
        EXPECT_EQ(rig.requests.size(), c.accepted ? 1u : 0u) << c.line.constData();
        EXPECT_EQ(rig.errors, c.accepted ? 0 : 1) << c.line.constData();
    }
}

// The path keeps its percent escapes while the query is decoded: "+" and %20 become spaces and
// %C3%A9 becomes é. "z", which has no "=", and "k=v=w" are left out of the parameters. In the
// cookies "b = 2" is trimmed, and the empty entry and the bare "c" are dropped, which leaves two.
TEST(HttpRequestReaderTest, PathQueryAndCookies)
{
    ReaderRig rig;
    rig.feed("GET /a%20b?x=1&y=2&z&q=a+b%20c&k=v=w&n=%C3%A9 HTTP/1.1\r\n"
             "Cookie: a=1; b = 2 ;; c\r\n\r\n");
    ASSERT_EQ(rig.requests.size(), 1u);
    const HttpRequest& request = *rig.requests[0];
    EXPECT_EQ(request.method(), HttpMethod::Get);
    EXPECT_EQ(request.path(), QStringLiteral("/a%20b"));
    EXPECT_EQ(request.uri(), QStringLiteral("/a%20b?x=1&y=2&z&q=a+b%20c&k=v=w&n=%C3%A9"));
    EXPECT_EQ(request.queryParameters().toString(), QStringLiteral("HttpParameters[x=1, y=2, q=a b c, n=\u00e9]"));
    ASSERT_EQ(request.cookies().size(), 2);
    EXPECT_EQ(request.cookies().find(QStringLiteral("a")).value(), QStringLiteral("1"));
    EXPECT_EQ(request.cookies().find(QStringLiteral("b")).value(), QStringLiteral("2"));
}

// Values are trimmed of spaces and tabs at both ends. An empty value (D) is kept, and so is a
// colon inside a value (E). Any token character is allowed in a name.
TEST(HttpRequestReaderTest, HeaderValuesAreTrimmedAndNamesMustBeTokens)
{
    ReaderRig rig;
    rig.feed("GET / HTTP/1.1\r\nA:  two spaces\r\nB:tight\r\nC:\tspaced \t\r\nD:\r\nE: x: y\r\n"
             "X-Odd_Name.1!#$%&'*+^`|~: v\r\n\r\n");
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_EQ(rig.requests[0]->headers().toString(),
              QStringLiteral("HttpHeaders[A: two spaces, B: tight, C: spaced, D: , E: x: y, X-Odd_Name.1!#$%&'*+^`|~: v]"));

    // A bare CR (which some readers take for a line end) or a NUL inside a
    // line would let two readers of one request see different headers; so
    // would white space before the colon, which a proxy in front may read as
    // part of the name ("Content-Length : 5" is no Content-Length to it).
    for (const QByteArray& bad : {QByteArray("NoColon\r\n"), QByteArray(" folded: x\r\n"), QByteArray(": x\r\n"),
                                  QByteArray("X: a\rContent-Length: 5\r\n"), QByteArray("X: a\r\r\n"),
                                  QByteArray("X: a\0b\r\n", 7), QByteArray("X\r: a\r\n"),
                                  QByteArray("Content-Length : 5\r\n"), QByteArray("Content-Length\t: 5\r\n"),
                                  QByteArray("Content-Length\v: 5\r\n"), QByteArray("Content-Length\f: 5\r\n"),
                                  QByteArray("Content Length: 5\r\n"), QByteArray("X(y): 1\r\n"),
                                  QByteArray("X\"y: 1\r\n"), QByteArray("\xc3\xa9: 1\r\n")}) {
        // Each bad line on its own gives one error and no request. The NUL case is built with an
        // explicit length of 7, because a C string would stop at the NUL.
        ReaderRig refused;
        test_support::LogCapture log;
        refused.feed("GET / HTTP/1.1\r\n" + bad + "\r\n");
        EXPECT_EQ(refused.errors, 1) << bad.constData();
        EXPECT_TRUE(refused.requests.empty());
    }
}

// Only a plain run of digits is taken as a length. Two lengths must agree, any Transfer-Encoding
// is refused even on a GET, and a type without a length is refused.
TEST(HttpRequestReaderTest, BodyFramingAndRefusals)
{
    struct Case {
        const char* name;
        QByteArray head;
        bool accepted;
        QByteArray body;
    };
    const Case cases[] = {
        {"declared length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", true, "hello"},
        {"no length, no type", "POST / HTTP/1.1\r\n\r\n", true, ""},
        {"type without length", "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n", false, ""},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, ""},
        {"encoding on a GET", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, ""},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, ""},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", false, ""},
        {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", false, ""},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, ""},
        {"two equal lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"at the limit", "PUT / HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n", true, ""},
        {"over the limit", "PUT / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", false, ""},
    };
    for (const Case& c : cases) {
        ReaderRig rig;
        test_support::LogCapture log;
        rig.feed(c.head);
        // This case sends no body bytes, so the request stays pending. Only the absence of an
        // error shows that a length of exactly the bound is taken, while one byte more is refused.
        if (c.accepted && QByteArray(c.name) == "at the limit") {
            // Accepted, and nothing is reserved: the body grows as it comes.
            EXPECT_EQ(rig.errors, 0);
            EXPECT_TRUE(rig.requests.empty());
            continue;
        }
        EXPECT_EQ(rig.errors, c.accepted ? 0 : 1) << c.name;
        ASSERT_EQ(rig.requests.size(), c.accepted ? 1u : 0u) << c.name;
        // Bodies are compared only for accepted cases; a refused one yields no request to look at.
        if (c.accepted)
            EXPECT_EQ(rig.requests[0]->messageBody(), c.body) << c.name;
    }
}

TEST(HttpRequestReaderTest, BodyWaitsForItsBytesAndPipelinedRequestsFollow)
{
    ReaderRig rig;
    // Three of the five body bytes: the request is not handed over until the rest comes.
    rig.feed("POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel");
    EXPECT_TRUE(rig.requests.empty());
    // One feed holds the body's last two bytes and three whole requests. The drain loop reads them
    // all, including the GET whose declared three bytes "abc" are skipped.
    rig.feed("loGET /next HTTP/1.1\r\n\r\nGET /third HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /fourth HTTP/1.1\r\n\r\n");
    ASSERT_EQ(rig.requests.size(), 4u);
    EXPECT_EQ(rig.requests[0]->messageBody(), QByteArray("hello"));
    EXPECT_EQ(rig.requests[1]->path(), QStringLiteral("/next"));
    // A GET's declared body is dropped; the next request follows it.
    EXPECT_EQ(rig.requests[2]->messageBody(), QByteArray());
    EXPECT_EQ(rig.requests[2]->path(), QStringLiteral("/third"));
    EXPECT_EQ(rig.requests[3]->path(), QStringLiteral("/fourth"));
    EXPECT_EQ(rig.errors, 0);
}

TEST(HttpRequestReaderTest, DeclaredBodyOfAMethodWithoutBodyIsNeverARequest)
{
    // The declared body of a GET (or HEAD, OPTIONS ...) is read and dropped:
    // read as a request of its own, it would be one that a proxy in front of
    // the server never saw.
    const QByteArray smuggled = "GET /smuggled HTTP/1.1\r\n\r\n";
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD"), QByteArray("OPTIONS")}) {
        // Splits of 1, 5 and 1000 bytes, so the declared body ends within a piece, across pieces,
        // or inside a single feed.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(5), qsizetype(1000)}) {
            ReaderRig rig;
            // The declared length is exactly that of the smuggled request, so its bytes form the
            // GET's body and are dropped.
            rig.feed(method + " /a HTTP/1.1\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n"
                         + smuggled + "GET /next HTTP/1.1\r\n\r\n",
                     chunk);
            EXPECT_EQ(rig.errors, 0) << method.constData() << chunk;
            ASSERT_EQ(rig.requests.size(), 2u) << method.constData() << chunk;
            EXPECT_EQ(rig.requests[0]->path(), QStringLiteral("/a"));
            EXPECT_EQ(rig.requests[0]->messageBody(), QByteArray());
            EXPECT_EQ(rig.requests[1]->path(), QStringLiteral("/next"));
        }
    }
    // The request waits for its whole declared body, and a body above the
    // limit closes the connection.
    HttpServerLimits limits;
    // Lowers the bound on dropped bodies to 10 bytes. A declared 10 waits for all ten, while a
    // declared 11 is refused at once, though the bytes that follow look like a request.
    limits.m_maxDiscardedBodyLength = 10;
    ReaderRig waiting(limits);
    waiting.feed("GET /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345");
    EXPECT_TRUE(waiting.requests.empty());
    waiting.feed("67890");
    EXPECT_EQ(waiting.requests.size(), 1u);
    ReaderRig over(limits);
    test_support::LogCapture log;
    over.feed("GET /a HTTP/1.1\r\nContent-Length: 11\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(over.errors, 1);
    EXPECT_TRUE(over.requests.empty());
}

TEST(HttpRequestReaderTest, LinesWithoutEndAreRefusedOnceTooLong)
{
    for (const QByteArray& start : {QByteArray(), QByteArray("GET / HTTP/1.1\r\n")}) {
        ReaderRig rig;
        test_support::LogCapture log;
        // The first round tests the request line itself, the second a header line after it. 32768
        // bytes without an end give no error yet, and one byte more gives one.
        rig.feed(start + QByteArray(32768, 'a'));
        EXPECT_EQ(rig.errors, 0) << "a line of the limit may still end";
        rig.feed("a");
        EXPECT_EQ(rig.errors, 1);
    }
    ReaderRig exact;
    // "GET /" (5) plus 32752 bytes plus " HTTP/1.1" (9) plus CRLF makes a line of 32768 bytes in
    // all; the next case, at 32769, is refused.
    exact.feed("GET /" + QByteArray(32768 - 16, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(exact.requests.size(), 1u);
    ReaderRig over;
    test_support::LogCapture log;
    over.feed("GET /" + QByteArray(32768 - 15, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(over.errors, 1);
    // So is the number of header lines, in a request and in a multipart part:
    // 8,000 lines of "a:" fit into the block's bytes yet cost megabytes.
    const auto headerLines = [](int count) {
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += "a:\r\n";
        return lines;
    };
    // 100 lines pass and 101 are refused, both in the request head and in a part's headers; 8000
    // is refused in both.
    for (const int count : {100, 101, 8000}) {
        ReaderRig request;
        test_support::LogCapture countLog;
        request.feed("GET / HTTP/1.1\r\n" + headerLines(count) + "\r\n");
        EXPECT_EQ(request.requests.size(), count <= 100 ? 1u : 0u) << count;
        ReaderRig part;
        // No Content-Length here: the closing delimiter ends the body.
        part.feed("POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n--b\r\n" + headerLines(count)
                  + "\r\nv\r\n--b--\r\n");
        EXPECT_EQ(part.requests.size(), count <= 100 ? 1u : 0u) << count;
    }
    // The header block as a whole is limited too.
    ReaderRig block;
    QByteArray headers = "GET / HTTP/1.1\r\n";
    // Each line stays near 1010 bytes, well under the line bound, but the 40 of them together
    // exceed 40000 bytes.
    for (int i = 0; i < 40; ++i)
        headers += "X-" + QByteArray::number(i) + ": " + QByteArray(1000, 'v') + "\r\n";
    block.feed(headers + "\r\n");
    EXPECT_EQ(block.errors, 1);
}


// The boundary is quoted in the header; the reader gives it back without quotes.
const QByteArray kMultipartHead = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\n\r\n";

// Rewinds first, so the whole part is read whatever the device's position; the position is left at
// the end.
QByteArray readPart(const HttpMultipartFormBodyPart& part)
{
    part.device()->seek(0);
    return part.device()->readAll();
}

TEST(HttpMultipartReaderTest, PartsArriveWhateverTheSplit)
{
    http_test::UploadFolderScope tmp;
    // Each line is a near match of the delimiter (a wrong suffix, a shorter name, a trailing space
    // or dash, a stray CR) that must stay part of the file's data.
    const QByteArray fileData = "line\r\n--XyZx\r\n--Xy\r\r\n--XyZ \r\n--XyZ-\r\nend\r";
    const QByteArray body = "--XyZ\r\n"
                            "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
                            "value\r\n"
                            "--XyZ\r\n"
                            "Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n"
                            + fileData
                            + "\r\n--XyZ\r\n"
                              "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
                              "\r\n--XyZ--\r\n"
                              "GET /after HTTP/1.1\r\n\r\n";
    // Small splits cut the delimiters and the CRLF before them across feeds; the last split feeds
    // the whole body at once.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), body.size()}) {
        ReaderRig rig;
        rig.feed(kMultipartHead + body, chunk);
        ASSERT_EQ(rig.errors, 0) << chunk;
        ASSERT_EQ(rig.requests.size(), 2u) << chunk;
        const HttpRequest& request = *rig.requests[0];
        EXPECT_EQ(request.multipartBoundary(), QStringLiteral("XyZ"));
        ASSERT_EQ(request.multipartParts().size(), 3) << chunk;
        const HttpMultipartFormBodyPart& field = request.multipartParts()[0];
        EXPECT_EQ(field.parameters().find(QStringLiteral("name")).m_value, QStringLiteral("field"));
        EXPECT_EQ(readPart(field), QByteArray("value"));
        const HttpMultipartFormBodyPart& file = request.multipartParts()[1];
        EXPECT_EQ(file.parameters().find(QStringLiteral("filename")).m_value, QStringLiteral("a.bin"));
        EXPECT_EQ(file.headers().contentType(), QStringLiteral("application/octet-stream"));
        // The part's device is handed over positioned at its start.
        EXPECT_EQ(file.device()->pos(), 0);
        EXPECT_EQ(readPart(file), fileData) << chunk;
        EXPECT_FALSE(request.multipartParts()[2].hasData());
        // A multipart body is given only through its parts; the raw body stays empty.
        EXPECT_EQ(request.messageBody(), QByteArray());
        EXPECT_EQ(rig.requests[1]->path(), QStringLiteral("/after"));
    }
    // Checked after every rig is gone, so no part's temporary file outlives its request.
    EXPECT_EQ(tmp.fileCount(), 0) << "the parts' files go with their requests";
}

TEST(HttpMultipartReaderTest, DeclaredLengthFramesTheBody)
{
    // With a "Content-Length" the body ends where it says, as it does for a
    // proxy in front of the server: bytes after the closing delimiter within
    // it are the body's epilogue, never a request of their own.
    const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvalue\r\n--XyZ--\r\n";
    const QByteArray inside = "GET /smuggled HTTP/1.1\r\n\r\n";
    const QByteArray head = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n";
    for (const qsizetype chunk : {qsizetype(1), qsizetype(9), qsizetype(4096)}) {
        ReaderRig rig;
        // The declared length covers the multipart plus the smuggled request, so only /next comes
        // after it.
        rig.feed(head + "Content-Length: " + QByteArray::number(multipart.size() + inside.size()) + "\r\n\r\n"
                     + multipart + inside + "GET /next HTTP/1.1\r\n\r\n",
                 chunk);
        EXPECT_EQ(rig.errors, 0) << chunk;
        ASSERT_EQ(rig.requests.size(), 2u) << chunk;
        EXPECT_EQ(rig.requests[0]->multipartParts().size(), 1);
        EXPECT_EQ(rig.requests[1]->path(), QStringLiteral("/next"));
    }
    // A body that runs past its declared length closes the connection.
    ReaderRig longer;
    test_support::LogCapture log;
    // The length declared is 10 bytes short of the multipart, so the body runs past it.
    longer.feed(head + "Content-Length: " + QByteArray::number(multipart.size() - 10) + "\r\n\r\n" + multipart
                + "GET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(longer.errors, 1);
    EXPECT_TRUE(longer.requests.empty());
    // Without a declared length the closing delimiter ends the body.
    ReaderRig undeclared;
    undeclared.feed(head + "\r\n" + multipart + "GET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(undeclared.requests.size(), 2u);
}

TEST(HttpMultipartReaderTest, RefusalsLeaveNoFileBehind)
{
    http_test::UploadFolderScope tmp;
    HttpServerLimits limits;
    // Two parts and 1000 bytes, so the third part and the 1200-byte part break the bounds.
    limits.m_maxMultipartParts = 2;
    limits.m_maxMultipartBodyLength = 1000;
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n";
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"preamble", "\r\n" + part + "x\r\n--XyZ--\r\n"},
        {"other boundary", "--XyQ\r\n\r\nx\r\n--XyQ--\r\n"},
        {"too many parts", part + "1\r\n" + part + "2\r\n" + part + "3\r\n--XyZ--\r\n"},
        {"too large", part + QByteArray(1200, 'x') + "\r\n--XyZ--\r\n"},
        {"bad part header", "--XyZ\r\nno colon\r\n\r\nx\r\n--XyZ--\r\n"},
    };
    for (const Case& c : cases) {
        ReaderRig rig(limits);
        test_support::LogCapture log;
        // Fed in pieces of 100, so a part's file may already exist when the refusal comes.
        rig.feed(kMultipartHead + c.body, 100);
        EXPECT_EQ(rig.errors, 1) << c.name;
        EXPECT_TRUE(rig.requests.empty()) << c.name;
        EXPECT_EQ(tmp.fileCount(), 0) << c.name;
    }
    // The application may refuse the body once it has seen the headers.
    ReaderRig refusing(limits);
    int admissions = 0;
    // The callback receives a request holding only the headers and deletes it itself. Returning
    // false refuses the body, so no request is handed over and no file is made; the status
    // argument is ignored.
    refusing.reader.setBodyAdmission([&](HttpRequest* headersOnly, int) {
        ++admissions;
        EXPECT_EQ(headersOnly->path(), QStringLiteral("/upload"));
        delete headersOnly;
        return false;
    });
    refusing.feed(kMultipartHead + part + "data\r\n--XyZ--\r\n");
    // Asked once, for the one request, before any part is read.
    EXPECT_EQ(admissions, 1);
    EXPECT_TRUE(refusing.requests.empty());
    EXPECT_EQ(tmp.fileCount(), 0);
}

} // namespace
