#include "impl/handlers/ShareFilesJsonRequestHandler.h"

#include "HttpRequest.h"
#include "impl/tasks/JsonRequestHandlerTasks.h"
#include "input_validators/AbstractInputValidator.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cctype>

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

bool isFilePart(const HttpMultipartFormBodyPart& part)
{
    return !partFileName(part).isEmpty() && part.hasData();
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
    for (const QString& value : values) {
        qint64 roomId = 0;
        if (stringToInt64(value, &roomId, 10))
            roomIds.append(roomId);
    }
    return roomIds;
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
