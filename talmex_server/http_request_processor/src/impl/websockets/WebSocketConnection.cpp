#include "impl/websockets/WebSocketConnection.h"

#include "impl/websockets/WebSocketServer.h"

#include "PeerAddressKey.h"
#include "TalmexServer.h"
#include "session/UserSession.h"
#include "tls_socket/TlsServerSocket.h"

#include <QDebug>
#include <QTcpSocket>
#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, QTcpSocket* socket, QObject* socketContext,
                                         UserSession* userSession, QObject* parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_socket(socket)
    , m_socketContext(socketContext)
    , m_userSession(userSession)
    , m_jsonEventBuilder(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
    const std::shared_ptr<OutputBudget>& budget = userSession->server()->outputBudget();
    if (budget == nullptr)
        return;
    const QString address = peerAddressKey(socket->peerAddress());
    // The drop comes here (the account is closed before this goes) and is
    // passed on to the socket's thread.
    m_outputAccount = std::make_shared<OutputBudget::Account>(
        budget, address, this, [this, socket = QPointer<QTcpSocket>(socket), address](const QString& reason) {
            QMetaObject::invokeMethod(m_socketContext, [socket, address, reason] {
                if (socket == nullptr || socket->state() == QAbstractSocket::UnconnectedState)
                    return;
                qWarning().noquote() << "Dropping an event stream of" << address << "at once:" << reason;
                // Reset: a peer that takes nothing would leave the kernel
                // holding the rest.
                if (auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket.data()))
                    tlsSocket->abortDroppingUntaken();
                else
                    socket->abort();
            });
        });
    m_outputAccount->setUser(OutputBudget::userName(userSession->userId()));
    // On the socket's thread, once it has moved there: what the client takes
    // counts no more, and a stream that has gone counts for nothing.
    connect(socket, &QTcpSocket::bytesWritten, socket,
            [account = m_outputAccount, socket] { chargeUnsentOutput(account.get(), socket); });
    connect(socket, &QTcpSocket::disconnected, socket, [account = m_outputAccount] { account->close(); });
}

WebSocketConnection::~WebSocketConnection()
{
    // The drops of the account come here.
    if (m_outputAccount != nullptr)
        m_outputAccount->end();
}

void WebSocketConnection::chargeUnsentOutput(OutputBudget::Account* account, QTcpSocket* socket)
{
    if (account != nullptr)
        account->charge(socket->state() == QAbstractSocket::ConnectedState ? socket->bytesToWrite() : 0);
}

void WebSocketConnection::closeWebSocket()
{
    close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketConnection::close(QWebSocketProtocol::CloseCode closeCode, const QString& reason)
{
    QMetaObject::invokeMethod(m_socketContext, [webSocket = m_webSocket, closeCode, reason] {
        WebSocketServer::writeGatheredFrames();
        if (webSocket)
            webSocket->close(closeCode, reason);
    });
}

JsonEventFrames WebSocketConnection::eventFrames(const EngineEvent& engineEvent, JsonEventCache* cache) const
{
    // An ending session gets nothing more: its stream closes when it goes.
    if (!m_userSession || m_userSession->isEnding())
        return {};
    return m_jsonEventBuilder.build(engineEvent, cache);
}

} // namespace http_request_processor_impl
