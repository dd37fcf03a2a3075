#pragma once

#include "pages/EntityPage.h"

#include <QList>
#include <QString>

class EntityIdToLastModifiedMap;

// The pages of a room's entities, ascending by id, with a checksum over all
// page checksums.
class EntityPageList : public QList<EntityPage> {
public:
    using QList<EntityPage>::QList;
    EntityPageList() = default;

    // Cuts the map into pages of at most pageSize entries (at least one).
    static EntityPageList fromEntityIdToLastModifiedMap(const EntityIdToLastModifiedMap& map, qint64 pageSize);

    // SHA-1 over the page checksums in list order.
    QByteArray checksum() const;
    // EntityPageList[{1-2:<hex>}, {3-3:<hex>}]
    QString toString() const;
};
