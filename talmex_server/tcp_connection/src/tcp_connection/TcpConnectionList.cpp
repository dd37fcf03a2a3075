#include "tcp_connection/TcpConnectionList.h"

#include "NetworkMessage.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"

#include <QDebug>
#include <QSet>

namespace {

const char kNullConnectionText[] = "The nullptr encountered while a Connection* expected.";

} // namespace

TcpConnectionList TcpConnectionList::allByClientProtocolVersionRange(qint16 minVersion, qint16 maxVersion) const
{
    TcpConnectionList result;
    result.reserve(size());
    // Fan-out lists grow with the clients of a room: the duplicate test must
    // not be linear.
    QSet<TcpConnection*> seen;
    seen.reserve(size());
    for (TcpConnection* connection : *this) {
        if (connection == nullptr) {
            qCritical() << kNullConnectionText;
            continue;
        }
        if (seen.contains(connection)) {
            qCritical() << "Duplicate connection encountered. Ignored.";
            continue;
        }
        seen.insert(connection);
        const int version = connection->clientProtocolVersion();
        if (version < minVersion || version > maxVersion)
            continue;
        result.append(connection);
    }
    return result;
}

void TcpConnectionList::removeAllByUserSessionId(const QByteArray& userSessionId)
{
    removeIf([&userSessionId](TcpConnection* connection) {
        if (connection == nullptr) {
            qCritical() << kNullConnectionText;
            return true;
        }
        return connection->userSessionId() == userSessionId;
    });
}

void TcpConnectionList::sendToClients(const client_server_protocol::NetworkMessage& networkMessage) const
{
    const TcpConnectionList connections = allByClientProtocolVersionRange(0, 0x7FFF);
    if (connections.isEmpty())
        return;
    client_server_protocol::NetworkMessage* clone = networkMessage.clone();
    if (clone == nullptr)
        return;
    // One copy for all: its frame bytes are made once per compression choice
    // on the worker threads and shared by every connection. Each counts
    // against its output budget once its worker holds it: until then it is
    // one message however many connections it goes to.
    const tcp_connection_impl::OutgoingMessagePtr outgoing =
        std::make_shared<const tcp_connection_impl::OutgoingMessage>(clone);
    for (TcpConnection* connection : connections)
        connection->gate()->enqueue(connection->worker(), outgoing);
}
