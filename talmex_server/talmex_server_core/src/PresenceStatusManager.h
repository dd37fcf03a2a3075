#pragma once

#include "session/PresenceStatus.h"

#include <QHash>
#include <QList>
#include <QObject>

class TalmexServer;
class TcpConnection;
class UserSession;

// Derives each user's presence from the status it chose, its sessions (idle
// or with no connection), and whether it is in an intercom conversation, and
// announces every change of a user's final status to the users who can see
// that user (administrators and those sharing a room). The work is done on
// the next pass of the event loop, once the change that prompted it is
// complete. Main thread only.
class PresenceStatusManager : public QObject {
    Q_OBJECT
public:
    explicit PresenceStatusManager(TalmexServer* server);
    ~PresenceStatusManager() override;

    // The status the user chose; kept for the life of the process.
    void setPresenceStatus(qint64 userId, const PresenceStatus& status);
    // The final status last computed; computed (not announced) when the user
    // has none yet, and then stored only when it is Offline.
    PresenceStatus finalPresenceStatus(qint64 userId);
    bool isEveryUserSessionIsIdleOrNoConnections(const QList<UserSession*>& sessions) const;

public Q_SLOTS:
    void onUserSessionIdSet(TcpConnection* connection);
    void scheduleRefresh(UserSession* session);
    void scheduleRefreshByUserId(qint64 userId);
    void refreshFinalPresenceStatus(qint64 userId);

private:
    PresenceStatus computeFinalPresenceStatus(qint64 userId) const;

    TalmexServer* m_server;
    QHash<qint64, PresenceStatus> m_presenceStatuses;
    QHash<qint64, PresenceStatus> m_finalPresenceStatuses;
};
