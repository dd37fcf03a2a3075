/*
 * Wraps a copy of the parsed request data in a QObject so that a context can own it, and
 * summarizes it for logs.
 */
#include "HttpRequest.h"

#include "prime/ToStringBuilder.h"

HttpRequest::HttpRequest(const HttpRequestData& data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
}

QString HttpRequest::toString() const
{
    ToStringBuilder builder(QStringLiteral("HttpRequest"));
    builder.add(QStringLiteral("m_method"), m_data.m_method.name());
    builder.add(QStringLiteral("m_uri"), m_data.m_uri);
    builder.add(QStringLiteral("m_headers"), m_data.m_headers.toString());
    // Only the sizes of the body and of the parts are logged, not their bytes.
    builder.add(QStringLiteral("m_messageBody.size"), m_data.m_messageBody.size());
    builder.add(QStringLiteral("m_multipartParts.size"), m_data.m_multipartParts.size());
    return builder.toString();
}
