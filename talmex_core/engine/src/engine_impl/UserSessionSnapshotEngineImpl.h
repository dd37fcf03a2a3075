/*
 * Declares the Storage-backed snapshot engine; its four overrides work directly on the snapshot
 * and user DAOs and keep no state beyond the two pointers.
 */
#pragma once

#include "engine/UserSessionSnapshotEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class UserSessionSnapshotEngineImpl : public UserSessionSnapshotEngine {
    Q_OBJECT
public:
    UserSessionSnapshotEngineImpl(Storage* storage, Engine* engine);

    // Returns the stored snapshots and leaves storage empty of them.
    QList<UserSessionSnapshot> takeAllUserSessionSnapshots() override;
    void replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots) override;
    void saveUserSessionSnapshot(const UserSessionSnapshot& snapshot) override;
    void deleteUserSessionSnapshot(const QByteArray& userSessionId) override;

Q_SIGNALS:
    // Never emitted: snapshots are the server's own bookkeeping.
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
