/*
 * Serves static files for paths outside the web API. serveStaticResource matches the path against
 * the published extensions and maps "/" to "/index.html". It then hands the path to the
 * compiled-in Qt resources when no web root is set, or to the web root directory otherwise. Both
 * roads check the path again with isSafeStaticPath, set nosniff, and answer 404 when nothing fits.
 * The web root road also resolves links and gives the response an open QFile as its body instead
 * of the file's bytes.
 */
#include "impl/StaticWebResources.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QResource>

// Q_INIT_RESOURCE must be used outside any namespace; registering again is a
// no-op.
static void registerStaticWebResources()
{
    Q_INIT_RESOURCE(http_request_processor);
}

namespace http_request_processor_impl {

namespace {

QString contentTypeOf(const QString& path)
{
    // Types are chosen by suffix alone and case-sensitively, so "PAGE.HTML" falls through to
    // application/octet-stream.
    if (path.endsWith(QLatin1String(".html")))
        return QStringLiteral("text/html; charset=utf-8");
    if (path.endsWith(QLatin1String(".css")))
        return QStringLiteral("text/css; charset=utf-8");
    if (path.endsWith(QLatin1String(".js")))
        return QStringLiteral("text/javascript; charset=utf-8");
    if (path.endsWith(QLatin1String(".ico")))
        return QStringLiteral("image/x-icon");
    return QStringLiteral("application/octet-stream");
}

void answerFile(HttpResponse* response, const QString& path, const QByteArray& content)
{
    response->setContentType(contentTypeOf(path));
    response->setMessageBody(content);
}

void answerNotFoundText(HttpResponse* response, const QByteArray& body, const QString& contentType)
{
    response->setStatusCode(404);
    response->setContentType(contentType);
    response->setMessageBody(body);
}

} // namespace

bool isSafeStaticPath(const QString& path)
{
    // An empty or relative path is refused before anything else is looked at.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // Escapes are never decoded here, so none is needed; refusing them all
    // keeps encoded dots and slashes out.
    if (path.contains(QLatin1Char('%')) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    // Only segments that are exactly "." or ".." are refused: empty segments from "/a//b", and
    // names like "..." or "a..b", pass.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

bool serveStaticResource(HttpRequestContext* context, const QString& webRootDir)
{
    // The "." before each extension is any character, as the published
    // paths have always been matched.
    static const QRegularExpression pattern(QStringLiteral("^/$|^\\S+.html$|^\\S+.js$|^\\S+.css$|^\\S+.ico$"));
    const QString& requestPath = context->httpRequest()->path();
    // A path that fits no alternative, such as "/data.json" or one with a space, leaves the
    // response untouched, so the caller can route it elsewhere.
    if (!pattern.match(requestPath).hasMatch())
        return false;
    // Only the bare root maps to the welcome page; every other path keeps its own name.
    const QString path = requestPath == QLatin1String("/") ? QStringLiteral("/index.html") : requestPath;
    if (webRootDir.isEmpty())
        serveCompiledInResource(path, context);
    else
        serveFileFromWebRoot(path, context, webRootDir);
    // True even when a 404 was written, because the path still belonged to the static pages.
    return true;
}

void serveCompiledInResource(const QString& path, HttpRequestContext* context)
{
    // Registration happens before the lookup, so the resource tree is present on the first call
    // that needs it.
    registerStaticWebResources();
    HttpResponse* response = context->httpResponse();
    response->headers().set(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    QByteArray data;
    if (isSafeStaticPath(path))
        data = QResource(QStringLiteral(":/http_request_processor_impl") + path).uncompressedData();
    if (data.isEmpty()) {
        answerNotFoundText(response, (QStringLiteral("Resource not found: ") + path).toUtf8(),
                           QStringLiteral("text/plain; charset=utf-8"));
        return;
    }
    answerFile(response, path, data);
}

void serveFileFromWebRoot(const QString& path, HttpRequestContext* context, const QString& webRootDir)
{
    HttpResponse* response = context->httpResponse();
    response->headers().set(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    // The request path starts with '/', so the name has a doubled slash: root "/srv/web" and
    // "/a.css" give "/srv/web//a.css". The canonical form below removes it.
    const QString fileName = webRootDir + QLatin1Char('/') + path;
    // The file must lie under the root once every link is resolved.
    const QString root = QFileInfo(webRootDir).canonicalFilePath();
    const QFileInfo file(fileName);
    const QString resolved = file.canonicalFilePath();
    // Appending '/' to the root keeps a sibling such as "/srv/web2" from passing as inside
    // "/srv/web". The isFile test refuses directories, the root among them.
    const bool isInside = isSafeStaticPath(path) && !root.isEmpty() && !resolved.isEmpty()
        && resolved.startsWith(root + QLatin1Char('/')) && QFileInfo(resolved).isFile();
    if (!isInside) {
        // The 404 page names both the request path and the file name it was looked up under, each
        // HTML-escaped before it is wrapped.
        answerNotFoundText(response,
                           wrapInHtmlPage(QStringLiteral("Resource not found: ") + path.toHtmlEscaped()
                                          + QStringLiteral("<br/>") + fileName.toHtmlEscaped())
                               .toUtf8(),
                           QStringLiteral("text/html; charset=utf-8"));
        return;
    }
    // The file goes out in pieces as the client reads it, never whole in
    // memory.
    auto* content = new QFile(resolved);
    // The QFile is deleted here because the response never received it, and the answer becomes a
    // 500 page.
    if (!content->open(QIODevice::ReadOnly)) {
        delete content;
        response->setStatusCode(500);
        response->setContentType(QStringLiteral("text/html; charset=utf-8"));
        response->setMessageBody(wrapInHtmlPage(QStringLiteral("Cannot read file: ") + fileName.toHtmlEscaped()).toUtf8());
        return;
    }
    // The type comes from the request path, not from the resolved target, so a link is served by
    // the extension it was asked for.
    response->setContentType(contentTypeOf(path));
    response->setMessageBody(content);
}

QString wrapInHtmlPage(const QString& text)
{
    // The text goes in as given, so callers escape it first, as the 404 and 500 pages do; lines
    // end in CRLF.
    return QStringLiteral("<html>\r\n<body>\r\n") + text + QStringLiteral("\r\n</body>\r\n</html>\r\n");
}

} // namespace http_request_processor_impl
