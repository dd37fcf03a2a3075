/*
 * Keeps server settings in SERVER_PROPERTY, one row per property type. ServerPropertyRow maps a
 * property to its type number and data bytes, and builds it back through fromTypeAndData.
 */
#include "storage_impl/ServerPropertyDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "server_property/ServerProperty.h"

namespace storage_impl {

namespace {

struct ServerPropertyRow {
    using Columns = std::tuple<int, QByteArray>;

    static Columns toColumns(const ServerProperty& p) { return {int(p.type().value()), p.data()}; }

    // The data is checked against its type.
    static ServerProperty fromColumns(const Columns& c)
    {
        return ServerProperty::fromTypeAndData(ServerPropertyType::fromInt(std::get<0>(c)), std::get<1>(c));
    }
};

} // namespace

ServerPropertyDaoImpl::ServerPropertyDaoImpl(DaoContext* context)
    : m_context(context)
{
    // TYPE is the primary key, so the table holds at most one row per property type.
    m_context->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)"));
}

void ServerPropertyDaoImpl::insertOrReplaceServerProperty(const ServerProperty& serverProperty)
{
    // Writing a type that is already stored replaces its data.
    m_context->writeRow(QStringLiteral("INSERT OR REPLACE INTO SERVER_PROPERTY (TYPE, DATA) VALUES (?, ?)"),
                        ServerPropertyRow::toColumns(serverProperty));
}

ServerProperty ServerPropertyDaoImpl::selectServerPropertyByType(ServerPropertyType type)
{
    return m_context->selectEntity<ServerPropertyRow>(QStringLiteral("SELECT * FROM SERVER_PROPERTY WHERE TYPE = ?"),
                                                      int(type.value()));
}

} // namespace storage_impl
