#pragma once

#include "permission_watchers/Permission.h"

#include <QObject>

class Engine;
class EngineEvent;
class User;

// Keeps one answer current: whether the requester may carry out one operation
// with its parameters. A concrete watcher stores its parameters and computes
// its first answer in its own constructor (a virtual call from this
// constructor would not reach it); afterwards every engine event recomputes
// the answer, and changed() is emitted whenever it differs from the one held.
// Watchers only read through the engine, never write.
class PermissionWatcher : public QObject {
    Q_OBJECT
public:
    PermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    // The same operation, requester and engine under another parent; the
    // copy computes its own answer.
    virtual PermissionWatcher* clone(QObject* parent) const = 0;
    // The rule chain of the concrete watcher; the base logs and denies.
    virtual Permission determinePermission() const;
    // Recomputes on every event; a watcher may narrow that down.
    virtual void onEngineEvent(const EngineEvent& engineEvent);

    Permission permission() const { return m_permission; }
    qint64 requesterUserId() const { return m_requesterUserId; }
    Engine* engine() const { return m_engine; }

    // Not null, an administrator, and Active. Reads nothing.
    bool isActiveAdmin(const User& user) const;
    // A requester that is not stored is no administrator.
    bool isRequesterActiveAdmin() const;
    // The requester's membership's moderator flag; a missing membership is
    // logged at critical level and answers false.
    bool isRoomModerator(qint64 roomId) const;

Q_SIGNALS:
    void changed();

protected:
    // Recomputes and stores the answer; emits changed() only when it differs
    // (a changed reason alone counts). Touches nothing after the signal, so a
    // receiver may delete the watcher.
    void updatePermission();

    const qint64 m_requesterUserId;
    Engine* const m_engine;

private:
    Permission m_permission;
};
