#include "DataSyncRequiredEventSender.h"

#include "EngineEventHandler.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "prime/GreenTimer.h"

#include <algorithm>

DataSyncRequiredEventSender::DataSyncRequiredEventSender(TalmexServer* server, EngineEventHandler* parent)
    : QObject(parent), m_server(server), m_timer(new GreenTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kCoalescingMillis);
    QObject::connect(m_timer, &GreenTimer::timeout, this, &DataSyncRequiredEventSender::onService);
}

void DataSyncRequiredEventSender::addUserIds(const QList<qint64>& userIds)
{
    // The events of one change share one list (a room's deletion: one event
    // per member, each naming every member), so it is taken once, not once
    // per event.
    if (!userIds.isEmpty() && userIds.isSharedWith(m_lastAddedUserIds))
        return;
    m_lastAddedUserIds = userIds;
    for (qint64 userId : userIds)
        m_userIds.insert(userId);
    if (!m_userIds.isEmpty())
        m_timer->start(kCoalescingMillis);
}

void DataSyncRequiredEventSender::onService()
{
    // Distinct users have distinct connections, so one list of them all
    // reaches each connection once and the event is encoded once.
    QList<qint64> userIds(m_userIds.cbegin(), m_userIds.cend());
    m_userIds.clear();
    m_lastAddedUserIds.clear();
    std::sort(userIds.begin(), userIds.end());
    TcpConnectionFinder(m_server).allByUserIds(userIds).sendToClients(client_server_protocol::DataSyncRequiredEvent());
}
