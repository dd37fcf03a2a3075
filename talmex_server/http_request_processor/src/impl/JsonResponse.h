#pragma once

#include "HttpResponseStatusCode.h"
#include "json/JsonTextWriter.h"

#include <QJsonObject>
#include <QString>

class HttpResponse;
struct QJsonParseError;

namespace http_request_processor_impl {

// The answer of one call of the JSON web interface: a status, a payload and
// an error text. Written as one JSON object that always carries
// "httpStatusCode", and "errorText" on every failure.
class JsonResponse {
public:
    // 200, empty payload.
    JsonResponse() = default;
    // 200 with the payload.
    explicit JsonResponse(const QJsonObject& payload) : m_payload(payload) {}
    // A failure (400 and above) always carries a text: without one of its
    // own it gets the general text of its status.
    JsonResponse(HttpResponseStatusCode statusCode, const QString& errorText);

    static JsonResponse badRequest(const QString& errorText) { return JsonResponse(400, errorText); }
    static JsonResponse internalServerError(const QString& errorText) { return JsonResponse(500, errorText); }
    // 404 for a call on a room, message or attachment that does not exist
    // or that the caller may not reach (the answer tells the two apart for
    // nobody).
    static JsonResponse notFoundOrDenied(const QString& what)
    {
        return JsonResponse(404, QStringLiteral("No such %1, or you may not do this with it").arg(what));
    }
    // 400, "JSON Parse Error: " and the parser's text.
    static JsonResponse fromParseError(const QJsonParseError& parseError);
    // 200 whose payload members are written straight as text by
    // `writeMembers(JsonTextWriter&)`, after "httpStatusCode": their keys
    // ascend from there, as Qt would order them.
    template <typename WriteMembers>
    static JsonResponse written(const WriteMembers& writeMembers)
    {
        JsonResponse response;
        JsonTextWriter writer(&response.m_text);
        writer.beginObject();
        writer.member(QLatin1StringView("httpStatusCode"), 200);
        writeMembers(writer);
        writer.endObject();
        response.m_text.append('\n');
        return response;
    }

    bool isOk() const { return m_statusCode == HttpResponseStatusCode(200); }
    HttpResponseStatusCode statusCode() const { return m_statusCode; }
    // Empty for a written answer.
    const QJsonObject& payload() const { return m_payload; }
    const QString& errorText() const { return m_errorText; }

    // The indented JSON text of the body.
    QByteArray toByteArray() const;
    // Sets the status and the body, which makes the response ready.
    void writeTo(HttpResponse* response) const;

    QString toString() const;

private:
    HttpResponseStatusCode m_statusCode = 200;
    QJsonObject m_payload;
    QString m_errorText;
    // The whole body of a written answer.
    QByteArray m_text;
};

} // namespace http_request_processor_impl
