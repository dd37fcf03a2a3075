/*
 * Serves a small test application over TLS on a loopback port, and provides the client-side
 * helpers that tests use against it. The constructor builds a TcpListener with a process-wide
 * self-signed EC certificate made by the openssl tool. It connects the listener's new sockets and
 * the HttpServer's header and request signals to this object. Each accepted socket stays with the
 * app until its first bytes are readable, and is then handed to the server. onHttpRequestHeaders
 * decides what happens to bodies, and onHttpRequest answers by path. runCurl, parseResponses and
 * RawTlsClient drive traffic from the client side, pumping the event loop through
 * test_support::waitUntil while they wait.
 */
#include "HttpTestApp.h"

#include "HttpCookie.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "TalmexUserSessionIdCookie.h"
#include "prime/HostPort.h"
#include "ssl_certificate/SslCertificate.h"
#include "ssl_certificate/SslCertificateUtil.h"
#include "tcp_listener/TcpListener.h"
#include "tls_socket/TlsServerSocket.h"

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace http_test {

namespace {

// A quick EC certificate from the openssl tool, shared by the process.
const SslCertificate& testCertificate()
{
    // Built once, on first use, by a function-local static initializer. If openssl fails or its
    // output cannot be read, this yields a null SslCertificate, which the constructor's
    // EXPECT_FALSE reports.
    static const SslCertificate certificate = [] {
        // Static so the key and certificate files stay in place for the whole process; openssl
        // writes them relative to this directory through setWorkingDirectory.
        static QTemporaryDir dir;
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
        // Waits up to 60 s, but the outcome of the wait is not checked, so a slow or failed run
        // only shows up as the files failing to open below.
        openssl.waitForFinished(60000);
        QFile cert(dir.filePath(QStringLiteral("cert.pem")));
        QFile key(dir.filePath(QStringLiteral("key.pem")));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return SslCertificate();
        return SslCertificateUtil::loadCertificateAndKey(cert.readAll(), key.readAll(), QByteArray());
    }();
    return certificate;
}

// One temporary directory for the whole process, removed when statics are destroyed at exit; each
// HttpTestApp writes its file.bin here.
QString testFileDirectory()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Flattens what the server parsed into JSON for /echo, so tests can check parsing from outside.
// Query parameters and cookies go into objects keyed by name, so a repeated name keeps only its
// last value. Headers go into an array of "Name: value" strings in their order, keeping
// duplicates.
QJsonObject requestToJson(const HttpRequest& request)
{
    QJsonObject json;
    json[QStringLiteral("method")] = request.method().name();
    json[QStringLiteral("path")] = request.path();
    json[QStringLiteral("uri")] = request.uri();
    QJsonObject query;
    for (const HttpParameter& parameter : request.queryParameters().list())
        query[parameter.m_name] = parameter.m_value;
    json[QStringLiteral("query")] = query;
    QJsonObject cookies;
    for (const HttpCookie& cookie : request.cookies().list())
        cookies[cookie.name()] = cookie.value();
    json[QStringLiteral("cookies")] = cookies;
    QJsonArray headers;
    for (const HttpHeader& header : request.headers().list())
        headers.append(QString(header.m_name + QStringLiteral(": ") + header.m_value));
    json[QStringLiteral("headers")] = headers;
    // Decoded as UTF-8; invalid byte sequences become replacement characters rather than failing.
    json[QStringLiteral("body")] = QString::fromUtf8(request.messageBody());
    QJsonArray parts;
    for (const HttpMultipartFormBodyPart& part : request.multipartParts()) {
        QJsonObject partJson;
        partJson[QStringLiteral("name")] = part.parameters().find(QStringLiteral("name")).m_value;
        partJson[QStringLiteral("filename")] = part.parameters().find(QStringLiteral("filename")).m_value;
        // Size and SHA-1 let tests check uploaded content without it being sent back whole.
        partJson[QStringLiteral("size")] = part.device()->size();
        partJson[QStringLiteral("sha1hex")] =
            QString::fromLatin1(QCryptographicHash::hash(part.device()->readAll(), QCryptographicHash::Sha1).toHex());
        // Rewinds after hashing so a later reader of the part starts at the first byte, not at the
        // end where readAll left it.
        part.device()->seek(0);
        // The folder the part's file lies in.
        if (const auto* file = qobject_cast<const QFile*>(part.device()))
            partJson[QStringLiteral("folder")] = QFileInfo(file->fileName()).absolutePath();
        parts.append(partJson);
    }
    json[QStringLiteral("parts")] = parts;
    return json;
}

} // namespace

// Limits go onto the server before any connection exists. Host port 0 lets the system pick a free
// port, which port() reads back.
HttpTestApp::HttpTestApp(const HttpServerLimits& limits)
{
    const SslCertificate& certificate = testCertificate();
    EXPECT_FALSE(certificate.isNull());
    m_server.setLimits(limits);
    m_listener = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0), certificate.certificate(),
                                               certificate.privateKey());
    // qOverload picks the newConnection signal that carries the socket pointer.
    connect(m_listener.get(), qOverload<QTcpSocket*>(&TcpListener::newConnection), this,
            &HttpTestApp::onNewConnection);
    connect(&m_server, &HttpServer::httpRequest, this, &HttpTestApp::onHttpRequest);
    connect(&m_server, &HttpServer::httpRequestHeaders, this, &HttpTestApp::onHttpRequestHeaders);
    // Each app rewrites the same file.bin in the shared directory with the same 100 bytes, so apps
    // in one process serve identical content.
    m_filePath = QDir(testFileDirectory()).filePath(QStringLiteral("file.bin"));
    QFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly))
        file.write(fileContent());
}

HttpTestApp::~HttpTestApp() = default;

// Builds 100 bytes cycling through A..Z: i=0 gives 'A', i=25 'Z', i=26 'A' again, and i=99 gives
// 'V' since 99 % 26 = 21.
QByteArray HttpTestApp::fileContent()
{
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content.append(char('A' + i % 26));
    return content;
}

quint16 HttpTestApp::port() const
{
    // With host port 0 this is the port the system assigned, not zero.
    return m_listener->serverPort();
}

QString HttpTestApp::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(port()) + path;
}

int HttpTestApp::peerCloseAnswerTimeout() const
{
    // A negative stored value means unset and falls back to the socket class's own constant.
    return m_peerCloseAnswerTimeoutMillis >= 0 ? m_peerCloseAnswerTimeoutMillis
                                               : TlsServerSocket::kPeerCloseAnswerTimeoutMillis;
}

void HttpTestApp::onNewConnection(QTcpSocket* socket)
{
    // Parenting to the app lets it delete a socket that never sends anything when the app goes
    // away; the disconnected link below deletes one whose peer leaves early.
    socket->setParent(this);
    // Only TLS server sockets take the timeout, and only when a non-negative value was set;
    // otherwise the socket keeps its default.
    if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket); tlsSocket && m_peerCloseAnswerTimeoutMillis >= 0)
        tlsSocket->setPeerCloseAnswerTimeout(m_peerCloseAnswerTimeoutMillis);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared so the lambda can hold the handle of its own connection and cut it on its first call,
    // making the handover run at most once per socket.
    auto handOver = std::make_shared<QMetaObject::Connection>();
    *handOver = connect(socket, &QIODevice::readyRead, this, [this, socket, handOver] {
        disconnect(*handOver);
        // Undoing both the parent and the self-deletion hands the socket's lifetime to the server,
        // so the app does not delete a socket the server still uses.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setParent(nullptr);
        m_server.handleIncomingConnection(socket);
    });
}

int HttpTestApp::waitingBodyCount() const
{
    // Counts only contexts still alive and still awaiting a decision; a QPointer entry becomes
    // null once the kit deletes its context.
    return int(std::count_if(m_waitingBodies.begin(), m_waitingBodies.end(),
                             [](const QPointer<HttpRequestContext>& ctx) { return ctx && ctx->isBodyDecisionPending(); }));
}

void HttpTestApp::admitWaitingBodies()
{
    // std::exchange takes the list and leaves m_waitingBodies empty, so each waiting context is
    // admitted once and the list is free for new entries.
    for (const QPointer<HttpRequestContext>& ctx : std::exchange(m_waitingBodies, {})) {
        if (!ctx)
            continue;
        // Charges the user stored at deferral time; a request without X-User gives an empty string
        // here.
        ctx->setChargedUser(ctx->property("user").toString());
        ctx->decideBody();
    }
}

// Runs after the headers are parsed and before the body is read, and picks one of three courses.
// "wait" defers the body until the test calls admitWaitingBodies. Any other X-Decide-Later value
// defers it for 300 ms. Without the header, the body is decided now, and /refuse paths refuse it.
void HttpTestApp::onHttpRequestHeaders(HttpRequestContext* ctx)
{
    ++m_headerCount;
    // Whose body it is, for the bound of the bodies one user's requests hold.
    const QString user = ctx->httpRequest()->headers().value(QStringLiteral("X-User"));
    // As an application that asks another server first would (and only
    // then knows the user).
    const QString later = ctx->httpRequest()->headers().value(QStringLiteral("X-Decide-Later"));
    if (later == QStringLiteral("wait")) {
        ctx->deferBodyDecision();
        if (!user.isEmpty())
            ctx->setProperty("user", user);
        m_waitingBodies.append(ctx);
        return;
    }
    // Any non-empty value other than "wait" takes this timed branch, not only "admit"; of those
    // values, only "refuse" refuses the body.
    if (!later.isEmpty()) {
        ctx->deferBodyDecision();
        // ctx is the timer's context object, so if the kit deletes the context first, Qt drops the
        // callback instead of running it.
        QTimer::singleShot(300, ctx, [ctx, later, user] {
            if (later == QStringLiteral("refuse")) {
                ctx->refuseBody();
                ctx->httpResponse()->setStatusCode(401);
                ctx->httpResponse()->setMessageBody(QByteArray("refused later"));
            } else if (!user.isEmpty()) {
                ctx->setChargedUser(user);
            }
            ctx->decideBody();
        });
        return;
    }
    // Charged right away when the decision is not deferred.
    if (!user.isEmpty())
        ctx->setChargedUser(user);
    const QString path = ctx->httpRequest()->path();
    // A prefix match: /refuse and, for example, /refuse-upload both refuse; only /refuse-answer
    // also fills in a 401 JSON answer.
    if (!path.startsWith(QStringLiteral("/refuse")))
        return;
    ctx->refuseBody();
    if (path == QStringLiteral("/refuse-answer")) {
        ctx->httpResponse()->setStatusCode(401);
        ctx->httpResponse()->setContentType(QStringLiteral("application/json"));
        ctx->httpResponse()->setMessageBody(QByteArray("{\"refused\":true}"));
    }
}

// Answers once the request is complete, choosing by path. Most branches set a body at once; /later
// and /close-later do so after 300 ms, and /hold stores the context without answering.
void HttpTestApp::onHttpRequest(HttpRequestContext* ctx)
{
    ++m_requestCount;
    HttpResponse* response = ctx->httpResponse();
    const QString path = ctx->httpRequest()->path();
    if (path == QStringLiteral("/json")) {
        response->setContentType(QStringLiteral("application/json"));
        response->setMessageBody(QByteArray("{\"ok\":true}"));
    } else if (path == QStringLiteral("/echo")) {
        response->setContentType(QStringLiteral("application/json"));
        response->setMessageBody(QJsonDocument(requestToJson(*ctx->httpRequest())).toJson(QJsonDocument::Compact));
    } else if (path == QStringLiteral("/file") || path == QStringLiteral("/text-file")) {
        response->setContentType(path == QStringLiteral("/file") ? QStringLiteral("application/octet-stream")
                                                                 : QStringLiteral("text/plain"));
        // A fresh QFile for each request, so concurrent downloads do not share a read position.
        auto* file = new QFile(m_filePath);
        file->open(QIODevice::ReadOnly);
        response->setMessageBody(file);
    } else if (path == QStringLiteral("/missing-file")) {
        // The path cannot be opened; the unique_ptr deletes the QFile when this branch ends, after
        // setMessageBody has seen it.
        auto file = std::make_unique<QFile>(m_filePath + QStringLiteral(".missing"));
        file->open(QIODevice::ReadOnly);
        response->setMessageBody(file.get());
    } else if (path == QStringLiteral("/later")) {
        // The response is the timer's context, so the delayed answer is dropped if the response is
        // deleted first.
        QTimer::singleShot(300, response, [response] { response->setMessageBody(QByteArray("later")); });
    } else if (path == QStringLiteral("/close-later")) {
        QTimer::singleShot(300, response, [response] {
            response->headers().set(QStringLiteral("Connection"), QStringLiteral("close"));
            response->setMessageBody(QByteArray("closing"));
        });
    } else if (path == QStringLiteral("/hold")) {
        // A QPointer, so heldContext() turns null once the kit deletes the context.
        m_heldContext = ctx; // never answered
    } else if (path == QStringLiteral("/reflect")) {
        // Header and cookie values taken from the query, as an application
        // might pass on what a client sent.
        const HttpParameters& query = ctx->httpRequest()->queryParameters();
        if (query.contains(QStringLiteral("h")))
            response->headers().add(QStringLiteral("X-Reflect"), query.find(QStringLiteral("h")).m_value);
        if (query.contains(QStringLiteral("c")))
            response->addCookie(HttpCookie(QStringLiteral("c"), query.find(QStringLiteral("c")).m_value));
        response->setMessageBody(QByteArray("reflected"));
    } else if (path == QStringLiteral("/answer-and-delete")) {
        // An application that frees the exchange itself once it has answered.
        response->setMessageBody(QByteArray(400000, 'x'));
        // Deletion is queued, so it happens only after this handler has returned to the event
        // loop.
        ctx->deleteLater();
    } else if (path == QStringLiteral("/bytes")) {
        // toInt turns a non-numeric n into 0, which gives an empty body.
        response->setMessageBody(QByteArray(ctx->httpRequest()->queryParameters().find(QStringLiteral("n")).m_value.toInt(), 'b'));
    } else if (path == QStringLiteral("/cookie")) {
        // A fixed 32-byte id so tests can predict the cookie's value.
        TalmexUserSessionIdCookie(QByteArray(32, '\x5a')).writeTo(response);
        response->setMessageBody(QByteArray());
    } else {
        // Every other path, /status404 included, ends up here.
        response->setStatusCode(404);
        response->setMessageBody(QByteArray("not found"));
    }
}

// Starts curl with -sS (quiet, but errors shown), -k (certificate not checked) and HTTP/1.1. The
// empty Expect header makes curl send a request body at once, without waiting for 100 Continue.
CurlResult runCurl(const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("curl"), QStringList{"-sS", "-k", "--http1.1", "-H", "Expect:"} + args);
    CurlResult result;
    // Polls through waitUntil rather than waitForFinished, so the event loop keeps running and the
    // in-process server can answer curl.
    if (!test_support::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        // Killing and then waiting leaves no curl process behind; the returned result keeps
        // exitCode -1 and empty output.
        process.waitForFinished();
        ADD_FAILURE() << "curl timed out: " << args.join(QLatin1Char(' ')).toStdString();
        return result;
    }
    // A crash is reported as -1, the same as a timeout.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    return result;
}

QByteArray RawResponse::header(const QByteArray& name) const
{
    // Case-insensitive; returns the first header with that name, or an empty array when there is
    // none.
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

QByteArrayList RawResponse::headerNames() const
{
    QByteArrayList names;
    for (const auto& header : headers)
        names.append(header.first);
    return names;
}

// Finds each status line, takes header lines up to the blank line, then takes Content-Length bytes
// as the body. Parsing stops at the first response whose headers or body are not yet complete, so
// partial input yields only complete responses. The first headOnly responses get no body.
QList<RawResponse> parseResponses(const QByteArray& bytes, int headOnly)
{
    QList<RawResponse> responses;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        // curl may write its own text between responses.
        offset = bytes.indexOf("HTTP/1.", offset);
        if (offset < 0)
            break;
        const qsizetype end = bytes.indexOf("\r\n\r\n", offset);
        if (end < 0)
            break;
        // Split on '\n' only, so each line keeps its '\r'; header lines are trimmed below to drop
        // it.
        const QList<QByteArray> lines = bytes.mid(offset, end - offset).split('\n');
        RawResponse response;
        // Takes the second space-separated token: "HTTP/1.1 404 Not Found" gives 404, and a line
        // without it gives 0.
        response.statusCode = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // The value starts two bytes after the colon, for the usual single space:
            // "Content-Length: 5" gives "5".
            response.headers.append({line.left(colon), line.mid(colon + 2)});
        }
        offset = end + 4;
        // Example: with headOnly 1, the first response gets length 0 even if it says
        // Content-Length: 100. A response without Content-Length also gets 0.
        const qint64 length = responses.size() < headOnly ? 0 : response.header("Content-Length").toLongLong();
        if (bytes.size() - offset < length)
            break;
        response.body = bytes.mid(offset, length);
        offset += length;
        responses.append(response);
    }
    return responses;
}

RawTlsClient::RawTlsClient(quint16 port)
    : m_socket(std::make_unique<QSslSocket>())
{
    // Verification is off because the test certificate is self-signed.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The result of this wait is not kept, so callers check isEncrypted() themselves.
    test_support::waitUntil([this] { return m_socket->isEncrypted(); });
}

RawTlsClient::~RawTlsClient() = default;

bool RawTlsClient::isEncrypted() const
{
    return m_socket->isEncrypted();
}

void RawTlsClient::send(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

void RawTlsClient::sendByteByByte(const QByteArray& bytes)
{
    // After each byte, waits until both the plain and the encrypted buffers have drained, so the
    // byte leaves on its own. Then it pumps the loop for about a millisecond more before the next
    // byte.
    for (const char byte : bytes) {
        m_socket->write(&byte, 1);
        m_socket->flush();
        test_support::waitUntil(
            [this] { return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0; }, 1000);
        test_support::waitUntil([] { return false; }, 1);
    }
}

void RawTlsClient::setReadBufferSize(qint64 size)
{
    m_socket->setReadBufferSize(size);
    // Qt reads no more until the buffer is read from; what the kernel now
    // holds it takes with the next read.
    if (size == 0)
        QMetaObject::invokeMethod(m_socket.get(), [socket = m_socket.get()] { Q_EMIT socket->readyRead(); },
                                  Qt::QueuedConnection);
}

QByteArray RawTlsClient::received()
{
    // Accumulates: each call appends newly read bytes to all earlier ones and returns the whole
    // stream so far.
    m_received += m_socket->readAll();
    return m_received;
}

void RawTlsClient::disconnect()
{
    m_socket->disconnectFromHost();
}

bool RawTlsClient::isClosed() const
{
    return m_socket->state() == QAbstractSocket::UnconnectedState;
}

bool RawTlsClient::waitForClosed(int timeoutMs)
{
    return test_support::waitUntil(
        [this] {
            // Reads while waiting, so data that arrives before the close is kept in received().
            received();
            return isClosed();
        },
        timeoutMs);
}

bool RawTlsClient::waitForResponses(int count, int timeoutMs)
{
    // Reparses everything received on each poll; only complete responses count, because
    // parseResponses drops partial ones.
    return test_support::waitUntil([&] { return parseResponses(received()).size() >= count; }, timeoutMs);
}

} // namespace http_test
