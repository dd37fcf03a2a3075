#pragma once

#include <QList>
#include <QObject>
#include <QSet>

class EngineEventHandler;
class GreenTimer;
class TalmexServer;

// Asks the clients of users to synchronise their data again. Requests that
// follow each other within 100 ms are gathered: the service runs 100 ms after
// the last request and sends one DataSyncRequiredEvent to each handshaken
// connection of the gathered users.
class DataSyncRequiredEventSender : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCoalescingMillis = 100;

    DataSyncRequiredEventSender(TalmexServer* server, EngineEventHandler* parent);

    void addUserIds(const QList<qint64>& userIds);

private Q_SLOTS:
    void onService();

private:
    TalmexServer* m_server;
    QSet<qint64> m_userIds;
    // The list added last since the event went out.
    QList<qint64> m_lastAddedUserIds;
    GreenTimer* m_timer;
};
