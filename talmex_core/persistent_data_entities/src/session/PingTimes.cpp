#include "session/PingTimes.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QStringList>

void PingTimes::insert(qint64 userId, const QList<qint16>& samples)
{
    // QMultiMap puts a new value before the others of its key; insert at the
    // upper bound instead to keep insertion order.
    m_map.insert(m_map.upperBound(userId), userId, samples);
}

QList<QList<qint16>> PingTimes::samplesOfUser(qint64 userId) const
{
    QList<QList<qint16>> result;
    for (auto it = m_map.lowerBound(userId); it != m_map.cend() && it.key() == userId; ++it)
        result.append(it.value());
    return result;
}

QString PingTimes::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("PingTimes::toString")));
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it) {
        QStringList samples;
        samples.reserve(it.value().size());
        for (qint16 sample : it.value())
            samples.append(QString::number(sample));
        builder.add(QString::number(it.key()), QLatin1Char('{') + samples.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    return builder.toString();
}
