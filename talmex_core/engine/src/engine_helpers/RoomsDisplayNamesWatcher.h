#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class Engine;
class EngineEvent;

// The name under which a room is shown to a viewer: a public room's own name,
// or else its members' display names (in a private room without the
// viewer's own), joined and cut to 1,024 characters as a room's own name is
// bounded. Keeps every name asked for, per room and viewer, and
// refreshes them when a room, one of its members or its membership changes.
// One per engine, as the engine's child; main thread only.
class RoomsDisplayNamesWatcher : public QObject {
    Q_OBJECT
public:
    // The engine's watcher, created on first use.
    static RoomsDisplayNamesWatcher* instance(Engine* engine);

    // The stored name, or the name computed now and stored.
    QString roomDisplayName(qint64 roomId, qint64 myUserId);

Q_SIGNALS:
    // A stored name was refreshed to another text.
    void roomDisplayNameChanged(qint64 roomId, qint64 myUserId);

public Q_SLOTS:
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    explicit RoomsDisplayNamesWatcher(Engine* engine);

    // Refreshes the stored names of the room's current members and drops
    // those of viewers who are no longer members.
    void updateRoomDisplayName(qint64 roomId);
    QString computeRoomDisplayName(qint64 roomId, qint64 myUserId) const;

    Engine* m_engine;
    // Room id to viewer id to name.
    QHash<qint64, QHash<qint64, QString>> m_roomDisplayNames;
};
