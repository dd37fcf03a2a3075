/*
 * Event holding a copy of a newly created local data item under the LocalDataItemCreated type;
 * listeners read it through localDataItem, and toString prints it.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "local_data/LocalDataItem.h"

class LocalDataItemCreatedEngineEvent : public EngineEvent {
public:
    explicit LocalDataItemCreatedEngineEvent(const LocalDataItem& localDataItem)
        : EngineEvent(Type::LocalDataItemCreated), m_localDataItem(localDataItem)
    {
    }

    const LocalDataItem& localDataItem() const { return m_localDataItem; }

    QString toString() const override;

private:
    LocalDataItem m_localDataItem;
};
