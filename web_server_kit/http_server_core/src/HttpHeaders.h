#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One header line as received or as to be sent.
struct HttpHeader {
    bool m_isNull = true;
    QString m_name;
    QString m_value;

    bool isNull() const { return m_isNull; }
    QString toString() const;
    friend bool operator==(const HttpHeader& a, const HttpHeader& b)
    {
        return a.m_isNull == b.m_isNull && a.m_name == b.m_name && a.m_value == b.m_value;
    }
};

// Header lines in insertion order; several may share a name. Every look-up
// compares names without regard to letter case.
class HttpHeaders {
public:
    // Appends, even when a header of that name exists.
    void add(const QString& name, const QString& value);
    // Removes every header of that name, then appends the new one at the end.
    void set(const QString& name, const QString& value);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    // The value of the first header of that name; a null string when none.
    QString value(const QString& name) const;
    // The values of every header of that name, in order.
    QStringList values(const QString& name) const;

    QString connection() const { return value(QStringLiteral("Connection")); }
    QString contentType() const { return value(QStringLiteral("Content-Type")); }
    QString contentDisposition() const { return value(QStringLiteral("Content-Disposition")); }
    QString cookie() const { return value(QStringLiteral("Cookie")); }
    // "Content-Length" in decimal; -1 when absent, empty or not a number.
    qint64 contentLength() const;
    // The unquoted "boundary" parameter of a multipart/form-data
    // "Content-Type"; empty when the type differs or the boundary is absent,
    // empty or longer than 70 characters.
    QByteArray multipartFormDataBoundary() const;
    bool isMultipartFormData() const { return !multipartFormDataBoundary().isEmpty(); }

    // "Name: value" CR LF for every header, in list order.
    QByteArray toByteArray() const;

    const QList<HttpHeader>& list() const { return m_headers; }
    qsizetype size() const { return m_headers.size(); }
    bool isEmpty() const { return m_headers.isEmpty(); }
    QString toString() const;

    friend bool operator==(const HttpHeaders& a, const HttpHeaders& b) { return a.m_headers == b.m_headers; }

private:
    QList<HttpHeader> m_headers;
};
