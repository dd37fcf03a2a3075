/*
 * Stores a search's fields as given. scope and derefAliases are not checked, and a negative limit
 * such as -5 is clamped to 0.
 */
#include "LdapSearchQuery.h"

LdapSearchFilter::~LdapSearchFilter() = default;

LdapSearchQuery::LdapSearchQuery(const QString& baseDn, qint32 scope, qint32 derefAliases, qint32 sizeLimit,
                                 qint32 timeLimit, bool typesOnly, const QSharedPointer<LdapSearchFilter>& filter,
                                 const QStringList& attributes)
    : m_baseDn(baseDn), m_scope(scope), m_derefAliases(derefAliases), m_sizeLimit(qMax(0, sizeLimit)),
      m_timeLimit(qMax(0, timeLimit)), m_typesOnly(typesOnly), m_filter(filter), m_attributes(attributes)
{
}
