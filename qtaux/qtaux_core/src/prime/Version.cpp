/*
 * Builds Version values from four numbers or from dotted text, and prints all four parts.
 */
#include "prime/Version.h"

#include <QDebug>
#include <QStringList>

Version::Version(int major, int minor, int patch, int build)
    : m_isNull(false)
    , m_major(major)
    , m_minor(minor)
    , m_patch(patch)
    , m_build(build)
{
}

Version Version::fromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    int numbers[4] = {0, 0, 0, 0};
    bool valid = !parts.isEmpty() && parts.size() <= 4;
    // toInt clears valid on the first part that is not a number, which ends the loop; "1..2" fails
    // on its empty middle part, and "1.2.3.4.5" fails before any part is parsed.
    for (qsizetype i = 0; valid && i < parts.size(); ++i)
        numbers[i] = parts.at(i).toInt(&valid, 10);
    if (!valid) {
        qCritical() << "Invalid version format:" << text;
        return Version();
    }
    return Version(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QString Version::toString() const
{
    return QString::number(m_major) + QLatin1Char('.') + QString::number(m_minor) + QLatin1Char('.')
        + QString::number(m_patch) + QLatin1Char('.') + QString::number(m_build);
}
