#pragma once

#include <QObject>

class GreenTimer;
class TcpConnectionPool;

// Cloud mode: quits the application (exit code 0, orderly shutdown) once no
// binary client has been connected for the idle time-out. The time-out runs
// exactly while the connection pool is empty and counts from the moment the
// last connection went away. Main thread only.
class TalmexServerIdleDetector : public QObject {
    Q_OBJECT
public:
    TalmexServerIdleDetector(int idleTimeoutInSec, TcpConnectionPool* tcpConnectionPool, QObject* parent);

private Q_SLOTS:
    void checkConnections();
    void onIdleTimeout();

private:
    TcpConnectionPool* m_tcpConnectionPool;
    GreenTimer* m_timer;
};
