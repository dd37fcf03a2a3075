/*
 * Collects label and value texts in the order they are added and joins them in toString. Each
 * typed add overload turns its value into text and hands it to the QString overload, which drops a
 * ".toString()" suffix from the label. A leading m_isNull field is treated apart: "true" collapses
 * the whole text to ClassName[Null], anything else leaves that field out.
 */
#include "prime/ToStringBuilder.h"

#include <QSize>

namespace {

const QLatin1String kIsNullLabel("m_isNull");
const QLatin1String kToStringSuffix(".toString()");

QString bracketedPart(const QString& baseText)
{
    const qsizetype open = baseText.indexOf(QLatin1Char('['));
    // open >= 1 requires a class name before the bracket: "Base[a=1]" gives "a=1" (mid(5, 3) of
    // nine characters), while "[a=1]" or a text with no closing bracket is kept whole.
    if (open >= 1 && baseText.endsWith(QLatin1Char(']')))
        return baseText.mid(open + 1, baseText.size() - open - 2);
    return baseText;
}

} // namespace

ToStringBuilder::ToStringBuilder(const QString& className, const QString& baseText)
    : m_className(className)
{
    if (!baseText.isEmpty())
        m_fields.append({QString(), bracketedPart(baseText)});
}

void ToStringBuilder::add(const QString& label, const QString& value)
{
    if (label.endsWith(kToStringSuffix))
        m_fields.append({label.chopped(kToStringSuffix.size()), value});
    else
        m_fields.append({label, value});
}

void ToStringBuilder::add(const QString& label, const QSize& value)
{
    add(label, QStringLiteral("QSize[%1x%2]").arg(value.width()).arg(value.height()));
}

void ToStringBuilder::add(const QString& label, const char* value)
{
    add(label, QString::fromUtf8(value));
}

void ToStringBuilder::add(const QString& label, bool value)
{
    add(label, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void ToStringBuilder::add(const QString& label, const QList<qint64>& value)
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QString::number(value.at(i));
    }
    text += QLatin1Char('}');
    add(label, text);
}

QString ToStringBuilder::toString() const
{
    qsizetype first = 0;
    // Only the first field is looked at, so an m_isNull added after a base text or another field
    // prints as an ordinary field.
    if (!m_fields.isEmpty() && m_fields.first().first == kIsNullLabel) {
        if (m_fields.first().second == QLatin1String("true"))
            return m_className + QStringLiteral("[Null]");
        first = 1;
    }
    QString body;
    for (qsizetype i = first; i < m_fields.size(); ++i) {
        const auto& [label, value] = m_fields.at(i);
        if (!body.isEmpty())
            body += QStringLiteral(", ");
        // The base text field has an empty label and prints its value alone.
        if (!label.isEmpty())
            body += label + QLatin1Char('=');
        body += value;
    }
    return m_className + QLatin1Char('[') + body + QLatin1Char(']');
}
