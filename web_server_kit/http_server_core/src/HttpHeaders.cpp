/*
 * Keeps header lines as a list, looks them up by case-insensitive name, and pulls the
 * Content-Length number and the multipart boundary out of stored values. Every lookup walks the
 * list in order, so the first matching header wins for single-value reads.
 */
#include "HttpHeaders.h"

#include "prime/ToStringBuilder.h"

#include <QStringList>

namespace {
constexpr qsizetype kMaxMultipartBoundaryLength = 70;

bool sameHeaderName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QString HttpHeader::toString() const
{
    ToStringBuilder builder(QStringLiteral("HttpHeader"));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_name"), m_name);
    builder.add(QStringLiteral("m_value"), m_value);
    return builder.toString();
}

void HttpHeaders::add(const QString& name, const QString& value)
{
    // Stored as non-null, with no check for an existing header of that name.
    m_headers.append(HttpHeader{false, name, value});
}

void HttpHeaders::set(const QString& name, const QString& value)
{
    // Removing first leaves a single entry of that name, placed last.
    remove(name);
    add(name, value);
}

void HttpHeaders::remove(const QString& name)
{
    m_headers.removeIf([&](const HttpHeader& header) { return sameHeaderName(header.m_name, name); });
}

bool HttpHeaders::contains(const QString& name) const
{
    for (const HttpHeader& header : m_headers) {
        if (sameHeaderName(header.m_name, name))
            return true;
    }
    return false;
}

QString HttpHeaders::value(const QString& name) const
{
    for (const HttpHeader& header : m_headers) {
        if (sameHeaderName(header.m_name, name))
            return header.m_value;
    }
    return QString();
}

QStringList HttpHeaders::values(const QString& name) const
{
    QStringList result;
    for (const HttpHeader& header : m_headers) {
        if (sameHeaderName(header.m_name, name))
            result.append(header.m_value);
    }
    return result;
}

qint64 HttpHeaders::contentLength() const
{
    const QString text = value(QStringLiteral("Content-Length"));
    // Missing and empty both map to -1, the same as unparsable text.
    if (text.isEmpty())
        return -1;
    bool ok = false;
    // toLongLong accepts a leading sign, so "-5" yields -5 rather than -1.
    const qint64 length = text.toLongLong(&ok, 10);
    return ok ? length : -1;
}

QByteArray HttpHeaders::multipartFormDataBoundary() const
{
    const QString type = contentType();
    const qsizetype semicolon = type.indexOf(QLatin1Char(';'));
    // The media type must come before a ';', so a bare "multipart/form-data" with no parameters
    // yields no boundary.
    if (semicolon < 0 || !sameHeaderName(type.left(semicolon).trimmed(), QStringLiteral("multipart/form-data")))
        return QByteArray();
    const QStringList parameters = type.mid(semicolon + 1).split(QLatin1Char(';'));
    for (const QString& parameter : parameters) {
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        if (equals < 0 || !sameHeaderName(parameter.left(equals).trimmed(), QStringLiteral("boundary")))
            continue;
        QString boundary = parameter.mid(equals + 1).trimmed();
        // One pair of surrounding quotes is stripped: "\"a b\"" gives "a b".
        if (boundary.size() >= 2 && boundary.startsWith(QLatin1Char('"')) && boundary.endsWith(QLatin1Char('"')))
            boundary = boundary.mid(1, boundary.size() - 2);
        // Checked after unquoting, so 70 characters inside quotes pass; any quote left inside
        // rejects it.
        if (boundary.size() > kMaxMultipartBoundaryLength || boundary.contains(QLatin1Char('"')))
            return QByteArray();
        // The first boundary parameter decides; a later one is never looked at.
        return boundary.toUtf8();
    }
    return QByteArray();
}

QByteArray HttpHeaders::toByteArray() const
{
    QByteArray bytes;
    for (const HttpHeader& header : m_headers)
        bytes += header.m_name.toUtf8() + ": " + header.m_value.toUtf8() + "\r\n";
    return bytes;
}

QString HttpHeaders::toString() const
{
    QStringList items;
    for (const HttpHeader& header : m_headers)
        items.append(header.m_name + QStringLiteral(": ") + header.m_value);
    return QStringLiteral("HttpHeaders[") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
