/*
 * Formats parameters for logs and looks them up by name. find() scans in arrival order, so when a
 * name repeats, the first one wins.
 */
#include "HttpParameters.h"

#include "prime/ToStringBuilder.h"

#include <QStringList>

QString HttpParameter::toString() const
{
    ToStringBuilder builder(QStringLiteral("HttpParameter"));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_name"), m_name);
    builder.add(QStringLiteral("m_value"), m_value);
    return builder.toString();
}

HttpParameter HttpParameters::find(const QString& name) const
{
    for (const HttpParameter& parameter : m_parameters) {
        if (parameter.m_name == name)
            return parameter;
    }
    // A default HttpParameter has m_isNull true, and that is what contains() tests for.
    return HttpParameter();
}

QString HttpParameters::toString() const
{
    QStringList items;
    // Each pair becomes name=value, giving for example HttpParameters[a=1, b=2].
    for (const HttpParameter& parameter : m_parameters)
        items.append(parameter.m_name + QLatin1Char('=') + parameter.m_value);
    return QStringLiteral("HttpParameters[") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
