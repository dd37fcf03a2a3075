/*
 * Expires an idle session: the constructor arms a single-shot timer with the client type's
 * time-out, each restart records the time and re-arms it, and the timeout schedules the session's
 * deletion.
 */
#include "session/UserSessionExpirer.h"

#include "TalmexServer.h"
#include "prime/GreenTimer.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QDateTime>
#include <QDebug>

UserSessionExpirer::UserSessionExpirer(UserSession* userSession)
    : QObject(userSession), m_userSession(userSession), m_lastActivityUtcMillis(QDateTime::currentMSecsSinceEpoch())
{
    const qint64 timeoutMillis =
        userSessionTimeoutMillis(m_userSession->clientType(), m_userSession->server()->config());
    // -1 means the type never expires, so no timer is made and m_timer stays null; restart checks
    // that null and then only records the time.
    if (timeoutMillis == -1)
        return;
    m_timer = new GreenTimer(this);
    QObject::connect(m_timer, &GreenTimer::timeout, this, &UserSessionExpirer::onExpireTimeout);
    m_timer->setInterval(timeoutMillis);
    m_timer->setSingleShot(true);
    m_timer->start();
}

void UserSessionExpirer::restart()
{
    m_lastActivityUtcMillis = QDateTime::currentMSecsSinceEpoch();
    if (m_timer)
        m_timer->start();
}

void UserSessionExpirer::onExpireTimeout()
{
    qDebug().noquote() << "The \"" + m_userSession->clientType().name()
            + "\" client UserSession will be deleted because it has expired by timeout.";
    // The expirer is the session's child and the timer is the expirer's child, so a direct delete
    // would destroy both while the timer's signal is still running this slot.
    m_userSession->deleteLater();
}
