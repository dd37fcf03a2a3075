#include "impl/handlers/ShareFilesJsonRequestHandler.h"

#include "ClientInputBounds.h"
#include "HttpRequest.h"
#include "NetworkMessageProcessor.h"
#include "impl/tasks/JsonRequestHandlerTasks.h"
#include "input_validators/AbstractInputValidator.h"
#include "messages/LoginAndTextMessageRequests.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QIODevice>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cctype>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

namespace {

// The file name of a part's "Content-Disposition": filename="..." when not
// empty, else the bare value; empty without one.
QString partFileName(const HttpMultipartFormBodyPart& part)
{
    static const QRegularExpression pattern(QStringLiteral("filename\\s*=\\s*(?:\"([^\"]*)\"|([^;\\s]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(part.headers().contentDisposition());
    if (!match.hasMatch())
        return QString();
    const QString quoted = match.captured(1);
    return quoted.isEmpty() ? match.captured(2) : quoted;
}

// A part with a file name is a file, however short: an empty file is shared
// as an empty attachment, as the binary road takes one.
bool isFilePart(const HttpMultipartFormBodyPart& part)
{
    return !partFileName(part).isEmpty() && part.device() != nullptr;
}

// The SHA-1 of the whole device, read from its start; empty when it cannot
// be read.
QByteArray sha1Of(QIODevice* device)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (device == nullptr || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return QByteArray();
    if (!device->seek(0) || !hash.addData(device))
        return QByteArray();
    device->seek(0);
    return hash.result();
}

// Hex digits only; anything else is skipped.
QByteArray lenientFromHex(const QByteArray& text)
{
    QByteArray digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.append(c);
    }
    return QByteArray::fromHex(digits);
}

} // namespace

ShareFilesContent ShareFilesContent::fromRequest(const HttpRequest* request, JsonResponse* answer)
{
    const QList<HttpMultipartFormBodyPart>& parts = request->multipartParts();
    if (parts.isEmpty()) {
        *answer = JsonResponse::badRequest(QStringLiteral("Empty request body"));
        return ShareFilesContent();
    }
    const HttpMultipartFormBodyPart* textPart = nullptr;
    for (const HttpMultipartFormBodyPart& part : parts) {
        if (isFilePart(part))
            continue;
        if (part.headers().value(QStringLiteral("Content-Type")).trimmed().startsWith(QLatin1String("application/json"),
                                                                                        Qt::CaseInsensitive)
            && part.hasData()) {
            textPart = &part;
            break;
        }
    }
    if (textPart == nullptr) {
        *answer = JsonResponse::badRequest(QStringLiteral("Message part not found"));
        return ShareFilesContent();
    }
    textPart->device()->seek(0);
    const QByteArray json = textPart->device()->readAll();
    textPart->device()->seek(0);
    if (json.isEmpty()) {
        *answer = JsonResponse::badRequest(QStringLiteral("Empty text message part"));
        return ShareFilesContent();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *answer = JsonResponse::fromParseError(parseError);
        return ShareFilesContent();
    }
    ShareFilesContent content;
    content.m_text = document.object().value(QStringLiteral("content")).toString();
    for (const HttpMultipartFormBodyPart& part : parts) {
        if (!isFilePart(part))
            continue;
        const QString checksum = part.headers().value(QStringLiteral("Content-SHA1"));
        if (checksum.isEmpty()) {
            *answer = JsonResponse::badRequest(QStringLiteral("Attachment hash required"));
            return ShareFilesContent();
        }
        SharedFile file;
        file.m_isNull = false;
        file.m_fileName = partFileName(part);
        file.m_fileChecksum = lenientFromHex(checksum.toUtf8());
        file.m_part = part;
        content.m_files.append(file);
    }
    content.m_isNull = false;
    return content;
}

QList<qint64> ShareFilesJsonRequestHandler::roomIdsFromUri(const HttpRequest* request)
{
    QUrlQuery query(QUrl(request->uri(), QUrl::TolerantMode).query());
    query.setQueryDelimiters(QLatin1Char('='), QLatin1Char('&'));
    QStringList values = query.allQueryItemValues(QStringLiteral("roomId"));
    if (values.isEmpty())
        values = query.allQueryItemValues(QStringLiteral("rid"));
    QList<qint64> roomIds;
    QSet<qint64> seen;
    for (const QString& value : values) {
        qint64 roomId = 0;
        if (stringToInt64(value, &roomId, 10) && !seen.contains(roomId)) {
            seen.insert(roomId);
            roomIds.append(roomId);
        }
    }
    return roomIds;
}

JsonResponse ShareFilesJsonRequestHandler::refusalBeforePosting() const
{
    const QString roomsViolation = csp::clientInputBoundsViolation(QStringLiteral("roomId"), m_roomIds);
    if (!roomsViolation.isEmpty())
        return JsonResponse::badRequest(QStringLiteral("share-files refused: %1.").arg(roomsViolation));
    // The requests every room gets, as the binary road bounds them; the
    // message first, for every room the user's right to post into it.
    const csp::CreateTextMessageRequest post(0, m_roomIds.first(), 0, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, m_content.m_text, QByteArray());
    QList<csp::CreateAttachmentRequest> attachments;
    for (const SharedFile& file : m_content.m_files)
        attachments.append(csp::CreateAttachmentRequest(0, m_roomIds.first(), 0, file.m_fileName, file.device()->size()));
    QString refusal = csp::clientInputBoundsRefusal(post);
    for (qsizetype i = 0; refusal.isEmpty() && i < attachments.size(); ++i)
        refusal = csp::clientInputBoundsRefusal(attachments.at(i));
    if (!refusal.isEmpty())
        return JsonResponse::badRequest(refusal);
    for (const qint64 roomId : m_roomIds) {
        const csp::CreateTextMessageRequest roomPost(0, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                                     QString(), QByteArray());
        const Permission permission = m_networkMessageProcessor->checkPermission(roomPost, m_userId);
        if (!permission.isGranted()) {
            qCritical() << "Permission denied for" << roomPost.type().name() << ";" << permission.toString();
            return JsonResponse::internalServerError(QStringLiteral("Fail to start CreateTextMessageRequest processing"));
        }
    }
    // Every file is what its client declared, or nothing is posted.
    for (const SharedFile& file : m_content.m_files) {
        const QByteArray digest = sha1Of(file.device());
        if (digest.isEmpty())
            return JsonResponse::internalServerError(QStringLiteral("Attachment data read error"));
        if (digest != file.m_fileChecksum)
            return JsonResponse::badRequest(QStringLiteral("Attachment checksum mismatch"));
    }
    return JsonResponse();
}

void ShareFilesJsonRequestHandler::start()
{
    const HttpRequest* httpRequest = request();
    if (httpRequest == nullptr) {
        finish(JsonResponse());
        return;
    }
    JsonResponse answer;
    m_roomIds = roomIdsFromUri(httpRequest);
    if (m_roomIds.isEmpty())
        answer = JsonResponse::badRequest(QStringLiteral("Room ID required"));
    if (answer.isOk())
        m_content = ShareFilesContent::fromRequest(httpRequest, &answer);
    if (answer.isOk())
        answer = refusalBeforePosting();
    if (answer.isOk())
        answer = startTask(m_roomIds.first());
    if (!answer.isOk())
        finish(answer);
}

JsonResponse ShareFilesJsonRequestHandler::startTask(qint64 roomId)
{
    auto* task = new CreateTextMessageTask(roomId, m_content.m_text, m_content.m_files, this);
    connect(task, &JsonRequestHandlerTask::finished, this, &ShareFilesJsonRequestHandler::onTaskFinished);
    return task->start();
}

void ShareFilesJsonRequestHandler::onTaskFinished(const JsonResponse& result)
{
    if (!result.isOk()) {
        finish(result);
        return;
    }
    ++m_roomIndex;
    if (m_roomIndex < m_roomIds.size()) {
        const JsonResponse started = startTask(m_roomIds.at(m_roomIndex));
        if (!started.isOk())
            finish(started);
        return;
    }
    finish(result);
}

} // namespace http_request_processor_impl
