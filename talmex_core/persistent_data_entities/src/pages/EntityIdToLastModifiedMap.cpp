/*
 * Cuts a sub-map by id range, prints the map and lists its ids as a FlatSet.
 */
#include "pages/EntityIdToLastModifiedMap.h"

#include "pages/EntityIdRange.h"

#include <QStringList>

EntityIdToLastModifiedMap EntityIdToLastModifiedMap::entriesInRange(const EntityIdRange& range) const
{
    EntityIdToLastModifiedMap result;
    // With bounds reversed, the walk below could start past its end iterator, so such ranges
    // return empty; for ids 3, 7 and 12 and the range 4..12, the result holds 7 and 12.
    if (isEmpty() || range.firstEntityId() > range.lastEntityId())
        return result;
    const auto end = upperBound(range.lastEntityId());
    for (auto it = lowerBound(range.firstEntityId()); it != end; ++it)
        result.insert(result.cend(), it.key(), it.value());
    return result;
}

QString EntityIdToLastModifiedMap::toString() const
{
    QStringList entries;
    entries.reserve(size());
    for (auto it = cbegin(); it != cend(); ++it)
        entries.append(QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value()));
    return QStringLiteral("EntityIdToLastModifiedMap[") + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

FlatSet<qint64> flatSetOfMapKeys(const EntityIdToLastModifiedMap& map)
{
    return FlatSet<qint64>(map.keys());
}
