/*
 * Event holding a copy of a local data item as it was before deletion, under the
 * LocalDataItemDeleted type, so listeners can still read what was removed.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "local_data/LocalDataItem.h"

class LocalDataItemDeletedEngineEvent : public EngineEvent {
public:
    explicit LocalDataItemDeletedEngineEvent(const LocalDataItem& localDataItem)
        : EngineEvent(Type::LocalDataItemDeleted), m_localDataItem(localDataItem)
    {
    }

    // As it was stored.
    const LocalDataItem& localDataItem() const { return m_localDataItem; }

    QString toString() const override;

private:
    LocalDataItem m_localDataItem;
};
