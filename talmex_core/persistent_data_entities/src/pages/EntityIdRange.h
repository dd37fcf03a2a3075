#pragma once

#include <QString>

// An inclusive range of entity ids.
class EntityIdRange {
public:
    EntityIdRange() = default;
    EntityIdRange(qint64 firstEntityId, qint64 lastEntityId);

    // The null flag is not consulted: a null range holds only the id 0.
    bool contains(qint64 id) const { return m_firstEntityId <= id && id <= m_lastEntityId; }

    bool isNull() const { return m_isNull; }
    qint64 firstEntityId() const { return m_firstEntityId; }
    qint64 lastEntityId() const { return m_lastEntityId; }

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_firstEntityId = 0;
    qint64 m_lastEntityId = 0;
};
