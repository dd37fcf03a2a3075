#pragma once

#include "storage_api/ServerPropertyDao.h"

#include "server_property/ServerProperty.h"

#include <QHash>
#include <QString>

namespace storage_cache_impl {

// Remembers every server property read (a never stored type as the null
// property) until the next property write.
class ServerPropertyCache : public ServerPropertyDao {
public:
    explicit ServerPropertyCache(ServerPropertyDao* dao);

    void insertOrReplaceServerProperty(const ServerProperty& serverProperty) override;
    ServerProperty selectServerPropertyByType(ServerPropertyType type) override;

    void clear();
    QString toString() const;

private:
    ServerPropertyDao* m_dao;
    QHash<int, ServerProperty> m_hash; // by the type's number
};

} // namespace storage_cache_impl
