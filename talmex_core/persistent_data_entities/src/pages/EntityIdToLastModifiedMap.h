#pragma once

#include "sets/FlatSet.h"

#include <QMap>
#include <QString>

class EntityIdRange;

// Entity id to that entity's last-modification time (UTC milliseconds),
// ascending by id.
class EntityIdToLastModifiedMap : public QMap<qint64, qint64> {
public:
    using QMap<qint64, qint64>::QMap;
    EntityIdToLastModifiedMap() = default;
    EntityIdToLastModifiedMap(const QMap<qint64, qint64>& other) : QMap<qint64, qint64>(other) {}

    // A new map with the entries whose ids lie within the range, bounds included.
    EntityIdToLastModifiedMap entriesInRange(const EntityIdRange& range) const;

    // EntityIdToLastModifiedMap[3:1000, 7:2500]
    QString toString() const;
};

// The map's ids, ascending.
FlatSet<qint64> flatSetOfMapKeys(const EntityIdToLastModifiedMap& map);
