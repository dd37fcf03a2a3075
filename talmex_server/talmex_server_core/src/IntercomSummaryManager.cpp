#include "IntercomSummaryManager.h"

#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "intercom/UserIntercomSummary.h"
#include "misc/DataLayerException.h"
#include "messages/CallAndEntityEventMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "sets/FlatSet.h"

#include <array>

namespace {

using IntercomPeersGetter = const IntercomPeers& (UserIntercomSummary::*)() const;

// The four room lists of a summary, in member order.
constexpr std::array<IntercomPeersGetter, 4> kIntercomPeersGetters = {
    &UserIntercomSummary::peersToReceiveAudioFrom, &UserIntercomSummary::peersToStreamAudioTo,
    &UserIntercomSummary::peersToReceiveCameraFrom, &UserIntercomSummary::peersToStreamCameraTo};

} // namespace

IntercomSummaryManager::IntercomSummaryManager(TalmexServer* server) : QObject(server), m_server(server)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QObject::connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
                     &IntercomSummaryManager::onUserSessionIsAboutToBeDestroyed);
    QObject::connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this,
                     &IntercomSummaryManager::onUserSessionUserIntercomSummaryChanged);
}

IntercomSummaryManager::~IntercomSummaryManager() = default;

UserIntercomSummary IntercomSummaryManager::userIntercomSummary(qint64 userId) const
{
    std::array<QList<qint64>, 4> roomIds;
    const QList<UserSession*> sessions = m_server->userSessionPool()->allByUserId(userId);
    for (UserSession* session : sessions) {
        const UserIntercomSummary& summary = session->userIntercomSummary();
        for (size_t i = 0; i < kIntercomPeersGetters.size(); ++i)
            roomIds[i] += (summary.*kIntercomPeersGetters[i])().roomIds();
    }
    const auto peers = [&](size_t i) { return IntercomPeers(FlatSet<qint64>(roomIds[i]).values()); };
    return UserIntercomSummary(userId, peers(0), peers(1), peers(2), peers(3));
}

void IntercomSummaryManager::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    // Through the session's change signal this announces the user's summary
    // without the ending session's rooms, when it had any.
    session->setUserIntercomSummary(
        UserIntercomSummary(session->userId(), IntercomPeers(), IntercomPeers(), IntercomPeers(), IntercomPeers()));
}

void IntercomSummaryManager::onUserSessionUserIntercomSummaryChanged(UserSession* session)
{
    // A change may come from a session or connection being destroyed: a
    // failed read of the recipients costs this announcement only, and the
    // others who follow the end still hear of it.
    const qint64 userId = session->userId();
    runLoggingDataLayerFailure("An intercom summary could not be announced:", [&] {
        TcpConnectionFinder(m_server).allSharingRoomWithUser(userId).sendToClients(
            client_server_protocol::UserIntercomSummaryUpdatedEvent(userIntercomSummary(userId)));
    });
}
