#pragma once

#include <QObject>

class GreenTimer;
class UserSession;

// Ends its session (its parent) after the client type's time-out without
// requests. Sessions of client types without a time-out get no timer and only
// record their last activity.
class UserSessionExpirer : public QObject {
public:
    explicit UserSessionExpirer(UserSession* userSession);

    // A request of the session: records now as its last activity and pushes
    // the deadline to now plus the time-out.
    void restart();

    // Milliseconds since the epoch (UTC) of construction or of the last restart.
    qint64 lastActivityUtcMillis() const { return m_lastActivityUtcMillis; }

private:
    void onExpireTimeout();

    UserSession* m_userSession;
    qint64 m_lastActivityUtcMillis;
    GreenTimer* m_timer = nullptr;
};
