/*
 * Serves two downloads as raw bodies rather than JSON: an attachment's file and a user's
 * thumbnail. Each handler's createRequest turns the id in the path into a one-id protocol request.
 * Its onResponseCreated takes ownership of the answer, checks its type and content, and then does
 * one of two things: it finishes with a JSON error, or it writes headers and body straight onto
 * the context's HttpResponse and calls finishWritten. An attachment path of two parts answers the
 * attachment's JSON; a third part, the file name, asks for the file itself.
 */
#include "impl/handlers/JsonRequestHandlers.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "TalmexServer.h"
#include "impl/ApiRoute.h"
#include "impl/EntityJson.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RemoteControlVideoAndCallMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

namespace {

// Types a browser would run or render as a page of this origin: never shown
// inline.
bool isActiveContent(const QMimeType& mimeType)
{
    const QString name = mimeType.name();
    for (const char* active : {"text/html", "application/xhtml+xml", "image/svg+xml", "application/xml", "text/xml",
                               "application/javascript", "text/javascript", "application/ecmascript"}) {
        // inherits() also matches types the MIME database records as subtypes of these, not only
        // the exact names.
        if (mimeType.inherits(QLatin1String(active)))
            return true;
    }
    // Names the database links to none of the listed types are still judged by their spelling: any
    // name ending in "+xml" or containing "script" or "html" is active.
    return name.endsWith(QLatin1String("+xml")) || name.contains(QLatin1String("script"))
        || name.contains(QLatin1String("html"));
}

// "<kind>; filename="<name>"; filename*=UTF-8''<name>": the quoted form in
// ASCII without control characters, quotes or backslashes, the full name
// percent-encoded (RFC 5987).
QString contentDisposition(const QString& kind, const QString& fileName)
{
    QString plain;
    plain.reserve(fileName.size());
    // Each UTF-16 unit maps to one character, so a name keeps its length: "a\"b.txt" becomes
    // "a_b.txt", and a character outside the BMP becomes two underscores.
    for (const QChar c : fileName) {
        const ushort u = c.unicode();
        plain.append(u < 0x20 || u >= 0x7f || c == QLatin1Char('"') || c == QLatin1Char('\\') ? QLatin1Char('_') : c);
    }
    // toPercentEncoding works on the UTF-8 bytes, so "ü" is sent as "%C3%BC" in filename*, which
    // carries the exact name.
    return kind + QStringLiteral("; filename=\"") + plain + QStringLiteral("\"; filename*=UTF-8''")
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

void setDownloadHeaders(HttpResponse* response, const QString& contentType, const QString& disposition, qint64 length)
{
    HttpHeaders& headers = response->headers();
    headers.set(QStringLiteral("Content-Length"), QString::number(length));
    headers.set(QStringLiteral("Content-Type"), contentType);
    headers.set(QStringLiteral("Content-Disposition"), disposition);
    // nosniff keeps browsers on the given Content-Type, so a type shown inline is not re-guessed
    // as something a page would run.
    headers.set(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
}

} // namespace

std::unique_ptr<csp::Request> GetAttachmentJsonRequestHandler::createRequest()
{
    qint64 attachmentId = 0;
    // Null when the path holds no id: no protocol request is made.
    if (!pathId(api_routes::getAttachment(), &attachmentId))
        return nullptr;
    return std::make_unique<csp::AttachmentsRequest>(csp::Request::nextRequestId(), FlatSet<qint64>{attachmentId});
}

void GetAttachmentJsonRequestHandler::onResponseCreated(csp::Response* response)
{
    // Owned here, so every return below deletes the response.
    const std::unique_ptr<csp::Response> owned(response);
    const auto* attachmentsResponse = dynamic_cast<const csp::AttachmentsResponse*>(response);
    if (attachmentsResponse == nullptr) {
        finish(JsonResponse::internalServerError(QString()));
        return;
    }
    // A missing attachment and one the caller may not see get the same answer, so the answer tells
    // neither apart.
    if (attachmentsResponse->attachments().isEmpty()) {
        finish(JsonResponse::notFoundOrDenied(QStringLiteral("room, message or attachment")));
        return;
    }
    const Attachment attachment = attachmentsResponse->attachments().attachments().first();
    // Two parts mean the path stops before a file name, and the answer is the attachment's JSON.
    // With a third part, that part must be the file's name.
    const QStringList parts = api_routes::getAttachment().match(request()).split(QLatin1Char('/'));
    if (parts.size() == 2) {
        finish(JsonResponse(attachmentToJson(attachment)));
        return;
    }
    // The name from the URL is percent-decoded before the comparison, so "a%20b.txt" matches a
    // file named "a b.txt".
    const QString urlName = QUrl::fromPercentEncoding(parts.value(2).toUtf8());
    // Only a file that is whole and verified is handed out.
    if (urlName != attachment.fileName()
        || !(attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient)) {
        finish(JsonResponse(404, QStringLiteral("Attachment file not found")));
        return;
    }
    AttachmentFileStorage* storage = AttachmentFileStorage::instance(server());
    // Without a storage the path stays empty and the call ends in 404.
    const QString path = storage != nullptr ? storage->filePath(attachment.attachmentId()) : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        finish(JsonResponse(404, QStringLiteral("Attachment file not found")));
        return;
    }
    // The file is opened before any header is set, so a failure can still be answered as a JSON
    // 500.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        finish(JsonResponse::internalServerError(QStringLiteral("Cannot open attachment file")));
        return;
    }
    // Without a context there is no response to write to; the open file is closed when the
    // unique_ptr goes out of scope.
    if (!context()) {
        finishWritten();
        return;
    }
    // The type comes from the file name's extension only, not from the file's bytes.
    const QMimeType mimeType = QMimeDatabase().mimeTypeForFile(attachment.fileName(), QMimeDatabase::MatchExtension);
    HttpResponse* httpResponse = context()->httpResponse();
    setDownloadHeaders(httpResponse, mimeType.name(),
                       contentDisposition(isActiveContent(mimeType) ? QStringLiteral("attachment") : QStringLiteral("inline"),
                                          attachment.fileName()),
                       attachment.fileSize());
    // Cached by the browser only (private) for 86400 seconds, one day.
    httpResponse->headers().set(QStringLiteral("Cache-Control"), QStringLiteral("private, max-age=86400"));
    httpResponse->setStatusCode(200);
    // release() keeps the open file alive past this scope, for the response body to read.
    httpResponse->setMessageBody(file.release());
    finishWritten();
}

std::unique_ptr<csp::Request> GetUserThumbnailRequestHandler::createRequest()
{
    qint64 userId = 0;
    if (!pathId(api_routes::getUserThumbnail(), &userId))
        return nullptr;
    return std::make_unique<csp::UserThumbnailsRequest>(csp::Request::nextRequestId(), FlatSet<qint64>{userId});
}

void GetUserThumbnailRequestHandler::onResponseCreated(csp::Response* response)
{
    const std::unique_ptr<csp::Response> owned(response);
    const auto* thumbnailsResponse = dynamic_cast<const csp::UserThumbnailsResponse*>(response);
    if (thumbnailsResponse == nullptr) {
        finish(JsonResponse::internalServerError(QString()));
        return;
    }
    // A user without a picture may come back with an empty thumbnail.
    const QByteArray thumbnail =
        thumbnailsResponse->userThumbnails().isEmpty() ? QByteArray() : thumbnailsResponse->userThumbnails().first();
    // An empty list and an empty thumbnail both end here with 404.
    if (thumbnail.isEmpty()) {
        finish(JsonResponse(404, QStringLiteral("No picture of this user")));
        return;
    }
    if (!context()) {
        finishWritten();
        return;
    }
    HttpResponse* httpResponse = context()->httpResponse();
    // The bytes are always labelled image/jpeg and shown inline under a fixed name; their format
    // is not checked.
    setDownloadHeaders(httpResponse, QStringLiteral("image/jpeg"),
                       contentDisposition(QStringLiteral("inline"), QStringLiteral("thumbnail.jpg")), thumbnail.size());
    httpResponse->setStatusCode(200);
    httpResponse->setMessageBody(thumbnail);
    finishWritten();
}

} // namespace http_request_processor_impl
