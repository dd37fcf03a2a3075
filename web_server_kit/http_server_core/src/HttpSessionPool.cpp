/*
 * Keeps sessions by id and, on a 60-second timer, deletes those idle too long. A session destroyed
 * elsewhere removes itself through its destruction signal.
 */
#include "HttpSessionPool.h"

#include "HttpSession.h"

#include <QDateTime>
#include <QTimer>

HttpSessionPool::HttpSessionPool(QObject* owner)
    : QObject(owner)
    , m_owner(owner)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &HttpSessionPool::service);
    m_timer->start(kServiceIntervalMillis);
}

void HttpSessionPool::add(HttpSession* session)
{
    m_sessions.insert(session->id(), session);
    connect(session, &HttpSession::isAboutToBeDestroyed, this, &HttpSessionPool::onHttpSessionIsAboutToBeDestroyed);
}

void HttpSessionPool::onHttpSessionIsAboutToBeDestroyed(HttpSession* session)
{
    m_sessions.remove(session->id());
}

void HttpSessionPool::service()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<HttpSession*> expired;
    for (HttpSession* session : std::as_const(m_sessions)) {
        // For example, with last access at t, a session expires only once now exceeds t +
        // 1,800,000 ms.
        if (session->lastAccessUtcMillis() + kSessionIdleMillis < now)
            expired.append(session);
    }
    // Deleting only after the scan keeps the hash unchanged while it is being iterated.
    for (HttpSession* session : expired) {
        m_sessions.remove(session->id());
        delete session;
    }
}
