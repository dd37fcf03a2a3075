#pragma once

#include "storage_impl/EntityType.h"

#include <QHash>

namespace storage_impl {

class PreparedStatementCache;

// Hands out ids per entity kind from the table ID_COUNTER: 1, 2, 3, ...;
// a taken id is never given out again.
class IdCounterDaoImpl {
public:
    explicit IdCounterDaoImpl(PreparedStatementCache* statementCache);

    qint64 nextId(EntityType entityType);
    // Makes each counter hand out ids at least one past the largest id its
    // table holds (the tables must exist): a file converted from an older
    // version, or written by another program, may hold a counter that lags
    // its rows, and every id it handed out would then belong to a stored row
    // already. Only reads: the raised counter is written with the next id
    // drawn.
    void raisePastLargestIds();

private:
    PreparedStatementCache* m_statementCache;
    // Per entity type, the least id to hand out, for counters found lagging.
    QHash<int, qint64> m_floors;
};

} // namespace storage_impl
