#include "LogEvent.h"

#include <QDateTime>
#include <QStringList>

namespace {

// Qt's debug stream escapes these inside quoted strings; a record shows them
// as the characters they stand for. Escaped line breaks stay as they are: a
// line break inside a value (a peer's text) must not start a record of its
// own.
const struct {
    QLatin1StringView escape;
    QLatin1StringView replacement;
} kUnescapes[] = {
    {QLatin1StringView("\\t"), QLatin1StringView("\t")},
    {QLatin1StringView("\\\""), QLatin1StringView("\"")},
};

QString fromContextText(const char* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Position of the "(" that opens the parameter list: the match of the last
// ")" (a parameter may itself hold parentheses, e.g. a function pointer).
qsizetype parameterListStart(QStringView s)
{
    const qsizetype close = s.lastIndexOf(u')');
    if (close < 0)
        return -1;
    int depth = 0;
    for (qsizetype i = close; i >= 0; --i) {
        if (s[i] == u')')
            ++depth;
        else if (s[i] == u'(' && --depth == 0)
            return i;
    }
    return -1;
}

// Start of "operator..." when the name is an operator, else -1.
qsizetype operatorStart(QStringView s)
{
    static const QLatin1StringView word("operator");
    for (qsizetype i = s.indexOf(word); i >= 0; i = s.indexOf(word, i + 1)) {
        const bool startsToken = i == 0 || !isIdentifierChar(s[i - 1]);
        const qsizetype end = i + word.size();
        const bool endsToken = end >= s.size() || !isIdentifierChar(s[end]);
        if (startsToken && endsToken)
            return i;
    }
    return -1;
}

// The last blank-separated token outside template brackets: the qualified
// name without the return type and specifiers in front of it.
QStringView lastTopLevelToken(QStringView s)
{
    int depth = 0;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (c == u'>' || c == u')')
            ++depth;
        else if (c == u'<' || c == u'(')
            --depth;
        else if (c == u' ' && depth == 0)
            return s.mid(i + 1);
    }
    return s;
}

// Splits at "::" outside template brackets, cutting the template arguments
// off each part and dropping empty parts.
QStringList scopeParts(QStringView qualifiedName)
{
    QStringList parts;
    QString part;
    int depth = 0;
    for (qsizetype i = 0; i < qualifiedName.size(); ++i) {
        const QChar c = qualifiedName[i];
        if (c == u'<') {
            ++depth;
        } else if (c == u'>') {
            --depth;
        } else if (depth == 0 && c == u':' && i + 1 < qualifiedName.size() && qualifiedName[i + 1] == u':') {
            if (!part.isEmpty())
                parts.append(part);
            part.clear();
            ++i;
        } else if (depth == 0) {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts.append(part);
    return parts;
}

} // namespace

LogEvent LogEvent::fromQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogEvent event;
    event.m_isNull = false;
    event.m_level = LogLevel::fromQtMsgType(type);
    event.m_message = message;
    for (const auto& u : kUnescapes)
        event.m_message.replace(u.escape, u.replacement);
    event.m_category = fromContextText(context.category);
    event.m_fileName = fromContextText(context.file);
    event.m_functionSignature = fromContextText(context.function);
    event.m_line = context.line;
    event.m_contextVersion = context.version;
    event.m_utcMillis = QDateTime::currentMSecsSinceEpoch();
    return event;
}

QString LogEvent::methodNameFromSignature(const QString& functionSignature)
{
    QStringView s(functionSignature);
    // Template functions end in " [with T = ...]".
    const qsizetype with = s.indexOf(u" [with ");
    if (with >= 0)
        s = s.left(with);
    // A lambda is named after the function around it: "f(int)::<lambda()>".
    const qsizetype lambda = s.indexOf(u"::<lambda");
    if (lambda >= 0)
        s = s.left(lambda);
    // Drop the parameter list and any qualifiers after it.
    const qsizetype params = parameterListStart(s);
    if (params >= 0)
        s = s.left(params);
    s = s.trimmed();

    QStringList parts;
    const qsizetype op = operatorStart(s);
    if (op >= 0) {
        QStringView scope = s.left(op);
        if (scope.endsWith(u"::"))
            parts = scopeParts(lastTopLevelToken(scope.chopped(2)));
        parts.append(s.mid(op).toString());
    } else {
        parts = scopeParts(lastTopLevelToken(s));
    }
    if (parts.size() >= 2)
        return parts[parts.size() - 2] + QLatin1StringView("::") + parts.last();
    return parts.value(0);
}

QString LogEvent::methodName() const
{
    if (!m_methodNameKnown) {
        m_methodName = methodNameFromSignature(m_functionSignature);
        m_methodNameKnown = true;
    }
    return m_methodName;
}

QString LogEvent::text() const
{
    QString line = QDateTime::fromMSecsSinceEpoch(m_utcMillis).toString(QStringLiteral("hh:mm:ss:zzz"));
    line += u' ';
    line += m_level.name().toUpper();
    line += u' ';
    line += methodName();
    line += u':';
    line += QString::number(m_line);
    line += QLatin1StringView(" - ");
    line += m_message;
    line.remove(QLatin1StringView("[pre]"));
    line.remove(QLatin1StringView("[/pre]"));
    return line;
}

QByteArray LogEvent::textBytes() const
{
    if (m_textBytes.isEmpty())
        m_textBytes = text().toUtf8();
    return m_textBytes;
}
