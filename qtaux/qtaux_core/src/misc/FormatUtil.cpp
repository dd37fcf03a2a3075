/*
 * Formats a percentage with two decimals, a UTC time with the C locale, and an IPv4 address with
 * its most significant byte first.
 */
#include "misc/FormatUtil.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

QString formatPercent(double part, double total)
{
    if (total == 0)
        return QStringLiteral("00.00%");
    // Rounds to hundredths of a percent, then pads to two decimals: 1 of 8 gives 1250, "12.5",
    // then "12.50%"; 1 of 4 gives "25", then "25.00%".
    const qint32 hundredths = qint32(std::lround(part / total * 10000));
    const QString t = QString::number(hundredths / 100.0, 'g', 6);
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return t + QStringLiteral(".00%");
    if (t.size() - dot - 1 == 1)
        return t + QStringLiteral("0%");
    return t + QLatin1Char('%');
}

QString formatUtcMillis(qint64 utcMillis, const QString& format)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMillis, QTimeZone(0));
    return QLocale::c().toString(time, format);
}

QString ipV4AddressToString(quint32 address)
{
    return QString::number((address >> 24) & 0xFF) + QLatin1Char('.') + QString::number((address >> 16) & 0xFF)
        + QLatin1Char('.') + QString::number((address >> 8) & 0xFF) + QLatin1Char('.')
        + QString::number(address & 0xFF);
}
