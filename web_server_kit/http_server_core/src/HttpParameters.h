#pragma once

#include <QList>
#include <QString>

// One name/value pair of a query or of a "Content-Disposition" header.
struct HttpParameter {
    bool m_isNull = true;
    QString m_name;
    QString m_value;

    bool isNull() const { return m_isNull; }
    QString toString() const;
    friend bool operator==(const HttpParameter& a, const HttpParameter& b)
    {
        return a.m_isNull == b.m_isNull && a.m_name == b.m_name && a.m_value == b.m_value;
    }
};

// Parameters in arrival order; names compare exactly.
class HttpParameters {
public:
    void append(const HttpParameter& parameter) { m_parameters.append(parameter); }
    // The first parameter of that name; a null parameter when none.
    HttpParameter find(const QString& name) const;
    bool contains(const QString& name) const { return !find(name).isNull(); }

    const QList<HttpParameter>& list() const { return m_parameters; }
    qsizetype size() const { return m_parameters.size(); }
    bool isEmpty() const { return m_parameters.isEmpty(); }
    QString toString() const;

    friend bool operator==(const HttpParameters& a, const HttpParameters& b)
    {
        return a.m_parameters == b.m_parameters;
    }

private:
    QList<HttpParameter> m_parameters;
};
