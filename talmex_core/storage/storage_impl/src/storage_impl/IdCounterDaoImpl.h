#pragma once

#include "storage_impl/EntityType.h"

namespace storage_impl {

class PreparedStatementCache;

// Hands out ids per entity kind from the table ID_COUNTER: 1, 2, 3, ...;
// a taken id is never given out again.
class IdCounterDaoImpl {
public:
    explicit IdCounterDaoImpl(PreparedStatementCache* statementCache);

    qint64 nextId(EntityType entityType);

private:
    PreparedStatementCache* m_statementCache;
};

} // namespace storage_impl
