/*
 * Builds the JSON body of a web API answer and puts it on the HTTP response. The constructor gives
 * a failure that has no text of its own the general text for its status. toByteArray adds
 * "httpStatusCode", and "errorText" when set, to the payload, unless written() already produced
 * the whole text. writeTo then sets the status and the body together.
 */
#include "impl/JsonResponse.h"

#include "HttpResponse.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace http_request_processor_impl {

namespace {

// The text of a failure that names no cause of its own.
QString generalErrorText(HttpResponseStatusCode statusCode)
{
    switch (statusCode.value()) {
    case 400:
        return QStringLiteral("The request cannot be served as sent: an id, a query parameter or the body is not valid");
    case 404:
        return QStringLiteral("Not found");
    case 500:
        return QStringLiteral("The server could not answer the request");
    default:
        // Any other status, such as 401 or 403, falls back to that status's reason phrase.
        return statusCode.reasonPhrase();
    }
}

} // namespace

// Only a status of 400 or above gets a filled-in text: (404, "") gives "Not found", while (200,
// "") keeps an empty text.
JsonResponse::JsonResponse(HttpResponseStatusCode statusCode, const QString& errorText)
    : m_statusCode(statusCode)
    , m_errorText(errorText.isEmpty() && statusCode.value() >= 400 ? generalErrorText(statusCode) : errorText)
{
}

JsonResponse JsonResponse::fromParseError(const QJsonParseError& parseError)
{
    return badRequest(QStringLiteral("JSON Parse Error: ") + parseError.errorString());
}

QByteArray JsonResponse::toByteArray() const
{
    // A body made by written() is returned unchanged; the payload and the error text play no part
    // in it.
    if (!m_text.isEmpty())
        return m_text;
    QJsonObject object = m_payload;
    // These keys go in after the payload is copied, so a payload member named "httpStatusCode" or
    // "errorText" is replaced.
    object.insert(QStringLiteral("httpStatusCode"), m_statusCode.value());
    if (!m_errorText.isEmpty())
        object.insert(QStringLiteral("errorText"), m_errorText);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void JsonResponse::writeTo(HttpResponse* response) const
{
    if (response == nullptr)
        return;
    response->setStatusCode(m_statusCode);
    response->setMessageBody(toByteArray());
}

QString JsonResponse::toString() const
{
    return QStringLiteral("JsonResponse(m_statusCode: %1, m_errorText: \"%2\", m_payload: %3)")
        .arg(m_statusCode.value())
        .arg(m_errorText, m_text.isEmpty() ? QString::fromUtf8(QJsonDocument(m_payload).toJson(QJsonDocument::Compact))
                                           : QString::fromUtf8(m_text));
}

} // namespace http_request_processor_impl
