/*
 * Declares the local data item engine, whose engineEvent EngineImpl connects and re-emits;
 * m_storage is the storage that EngineImpl owns.
 */
#pragma once

#include "engine/LocalDataItemEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class LocalDataItemEngineImpl : public LocalDataItemEngine {
    Q_OBJECT
public:
    LocalDataItemEngineImpl(Storage* storage, Engine* engine);

    void createTextMessagesReadTimestampsItems(const QList<qint64>& textMessageIds, qint64 readUtcMillis) override;
    LocalDataItem createLocalDataItem(const LocalDataItemDataType& dataType, const QByteArray& data) override;
    QList<LocalDataItem> getLocalDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) override;
    void deleteLocalDataItem(qint64 localDataItemId) override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
