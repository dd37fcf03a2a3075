/*
 * Declares the ServerPropertyDao implementation: a write and a lookup by type, both run through
 * the DaoContext pointer given at construction.
 */
#pragma once

#include "storage_api/ServerPropertyDao.h"

namespace storage_impl {

class DaoContext;

// Server settings in the table SERVER_PROPERTY.
class ServerPropertyDaoImpl : public ServerPropertyDao {
public:
    explicit ServerPropertyDaoImpl(DaoContext* context);

    void insertOrReplaceServerProperty(const ServerProperty& serverProperty) override;
    ServerProperty selectServerPropertyByType(ServerPropertyType type) override;

private:
    DaoContext* m_context;
};

} // namespace storage_impl
