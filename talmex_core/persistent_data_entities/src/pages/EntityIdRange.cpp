/*
 * Builds a non-null inclusive id range and prints it, for example (3, 9) as EntityIdRange[3..9]
 * and a default-built range as EntityIdRange[Null].
 */
#include "pages/EntityIdRange.h"

EntityIdRange::EntityIdRange(qint64 firstEntityId, qint64 lastEntityId)
    : m_isNull(false), m_firstEntityId(firstEntityId), m_lastEntityId(lastEntityId)
{
}

QString EntityIdRange::toString() const
{
    if (m_isNull)
        return QStringLiteral("EntityIdRange[Null]");
    return QStringLiteral("EntityIdRange[") + QString::number(m_firstEntityId) + QStringLiteral("..")
        + QString::number(m_lastEntityId) + QStringLiteral("]");
}
