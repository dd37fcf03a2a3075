#pragma once

#include <QByteArray>

// One page of a room's entities: its first and last id and the SHA-1 digest
// over its entries' ids and modification times.
class EntityPage {
public:
    EntityPage() = default;
    EntityPage(qint64 firstEntityId, qint64 lastEntityId, const QByteArray& checksum)
        : m_firstEntityId(firstEntityId), m_lastEntityId(lastEntityId), m_checksum(checksum)
    {
    }

    qint64 firstEntityId() const { return m_firstEntityId; }
    qint64 lastEntityId() const { return m_lastEntityId; }
    const QByteArray& checksum() const { return m_checksum; }

    friend bool operator==(const EntityPage& a, const EntityPage& b)
    {
        return a.m_firstEntityId == b.m_firstEntityId && a.m_lastEntityId == b.m_lastEntityId
            && a.m_checksum == b.m_checksum;
    }

private:
    qint64 m_firstEntityId = 0;
    qint64 m_lastEntityId = 0;
    QByteArray m_checksum;
};
