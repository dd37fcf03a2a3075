/*
 * Free text helpers. Class names are cut out of qualified method names through classParts; texts
 * are split into lines across mixed line breaks; bytes become a hex dump for logs with a cap on
 * how many are shown.
 */
#include "prime/StringUtil.h"

#include <QDebug>

namespace {

// All parts of a qualified method name except the method, or an empty list
// (after logging) when the name is not qualified.
QStringList classParts(const QString& fullMethodName)
{
    if (fullMethodName.isEmpty()) {
        qCritical() << "fullMethodName is empty";
        return {};
    }
    // SkipEmptyParts makes "A::::f" and "::A::f" both give the parts A and f; "f" alone has one
    // part and is refused.
    QStringList parts = fullMethodName.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        qCritical() << "Wrong fullMethodName:" << fullMethodName;
        return {};
    }
    parts.removeLast();
    return parts;
}

} // namespace

namespace StringUtil {

QString shortClassNameFromFullMethodName(const QString& fullMethodName)
{
    const QStringList parts = classParts(fullMethodName);
    return parts.isEmpty() ? QString() : parts.last();
}

QString fullClassNameFromFullMethodName(const QString& fullMethodName)
{
    const QStringList parts = classParts(fullMethodName);
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral("::"));
}

QStringList splitLines(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Lone CRs are replaced only after the CR LF pairs are gone, so a CR LF gives one break, not
    // two.
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

QString hexForLog(const QByteArray& bytes, qsizetype maxShownBytes)
{
    if (bytes.size() <= maxShownBytes)
        return QString::fromLatin1(bytes.toHex());
    // Example: 100 bytes with the default limit of 64 show 128 hex digits, then "... (100 bytes)".
    return QString::fromLatin1(bytes.first(maxShownBytes).toHex()) + QStringLiteral("... (%1 bytes)").arg(bytes.size());
}

} // namespace StringUtil
