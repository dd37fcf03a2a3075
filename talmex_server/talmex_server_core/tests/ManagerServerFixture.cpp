#include "ManagerServerFixture.h"

#include "engine/ServerPropertyEngine.h"
#include "messages/UserAdministrationMessages.h"
#include "tcp_connection/TcpConnection.h"
#include "engine_impl/EngineImpl.h"
#include "options/PushNotificationOptions.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

void ManagerServerFixture::startManagerServer()
{
    auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
    m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    startServer();
    listen();
}

QList<SessionTestClient::MessagePtr> ManagerServerFixture::receivedMessages(SessionTestClient* client)
{
    // A request: the server never sends one to a client by itself.
    const client_server_protocol::PingTimesRequest sentinel(client_server_protocol::Request::nextRequestId(), 0);
    client->m_connection->sendToClient(sentinel);
    QList<SessionTestClient::MessagePtr> messages = client->takeUntil(sentinel.type());
    EXPECT_FALSE(messages.isEmpty()) << "the sentinel did not arrive";
    if (!messages.isEmpty())
        messages.removeLast();
    return messages;
}

UserIntercomSummary ManagerServerFixture::intercomSummary(qint64 userId, const QList<qint64>& listen,
                                                          const QList<qint64>& talk, const QList<qint64>& watchVideo,
                                                          const QList<qint64>& streamVideo)
{
    return UserIntercomSummary(userId, IntercomPeers(listen), IntercomPeers(talk), IntercomPeers(watchVideo),
                               IntercomPeers(streamVideo));
}
