/*
 * Formats a list of 64-bit integers as comma-separated text in a chosen base, for example {10,
 * 255} in base 16 gives "a,ff".
 */
#include "charts/Int64ListUtil.h"

#include <QStringList>

QString joinInt64List(const QList<qint64>& values, int base)
{
    QStringList texts;
    texts.reserve(values.size());
    for (qint64 value : values)
        texts.append(QString::number(value, base));
    return texts.join(QLatin1Char(','));
}
