/*
 * Builds the regular-expression text one wildcard character at a time: "*" and "?" become ".*" and
 * ".", a closed bracket set is copied with only its own special characters escaped, and any other
 * character goes through QRegularExpression::escape.
 */
#include "application_logger_impl/WildcardPattern.h"

#include <QRegularExpression>

namespace application_logger_impl {

namespace {

// End of the set that opens at start (the index of its "]"), or -1.
qsizetype setEnd(const QString& wildcard, qsizetype start)
{
    qsizetype i = start + 1;
    if (i < wildcard.size() && wildcard[i] == u'^')
        ++i;
    if (i < wildcard.size() && wildcard[i] == u']')
        ++i;
    return wildcard.indexOf(u']', i);
}

} // namespace

QString wildcardToRegularExpressionPattern(const QString& wildcard)
{
    QString rx;
    for (qsizetype i = 0; i < wildcard.size(); ++i) {
        const QChar c = wildcard[i];
        if (c == u'*') {
            rx += QLatin1StringView(".*");
        } else if (c == u'?') {
            rx += u'.';
        } else if (c == u'[' && setEnd(wildcard, i) > i) {
            const qsizetype end = setEnd(wildcard, i);
            rx += u'[';
            qsizetype j = i + 1;
            // Index i + 1 is in range here because end > i means at least the closing "]" follows.
            if (wildcard[j] == u'^')
                rx += wildcard[j++];
            for (; j < end; ++j) {
                const QChar m = wildcard[j];
                // Inside the set only these are special to the engine.
                if (m == u'\\' || m == u'[' || m == u']')
                    rx += u'\\';
                rx += m;
            }
            rx += u']';
            // i jumps to the closing bracket; the loop's ++i resumes after it.
            i = end;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return rx;
}

} // namespace application_logger_impl
