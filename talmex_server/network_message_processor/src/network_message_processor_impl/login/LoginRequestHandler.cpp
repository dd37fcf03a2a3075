#include "network_message_processor_impl/login/LoginRequestHandler.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/login/LoginViaDirectoryServerRoutine.h"
#include "network_message_processor_impl/login/LoginViaLocalDatabaseRoutine.h"
#include "options/DirectoryServerOptions.h"
#include "session/UserSession.h"
#include "tcp_connection/TcpConnection.h"
#include "user/User.h"

#include <QTimer>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

void LoginRequestHandler::start()
{
    QTimer::singleShot(0, this, &LoginRequestHandler::run);
}

void LoginRequestHandler::run()
{
    const User user = engine()->userEngine()->getUserByUserName(m_request.userName());
    const DirectoryServerOptions options = engine()->serverPropertyEngine()->getDirectoryServerOptions();
    if (options.isDirectoryServerEnabled() && (user.isNull() || user.properties().m_isUserFromDirectoryServer)) {
        auto* directoryRoutine = new LoginViaDirectoryServerRoutine(m_request, m_server);
        connect(directoryRoutine, &LoginViaDirectoryServerRoutine::done, this, &LoginRequestHandler::onLoginDone);
        directoryRoutine->start();
        return;
    }
    auto* routine = new LoginViaLocalDatabaseRoutine(m_request, m_server);
    connect(routine, &LoginViaLocalDatabaseRoutine::done, this, &LoginRequestHandler::onLoginDone);
    routine->startAndDeleteLater();
}

void LoginRequestHandler::onLoginDone(const csp::LoginResponse& response, UserSession* session)
{
    finalize(new csp::LoginResponse(response));
    TcpConnection* tcpConnection = connection();
    if (tcpConnection == nullptr || session == nullptr)
        return;
    tcpConnection->setUserSessionId(session->userSessionId());
    if (!session->udpCryptKey().isEmpty())
        tcpConnection->sendToClient(csp::UdpCryptKeyChangedEvent(session->udpCryptKey()));
}

namespace {

const RequestHandlerTableEntry kLoginHandlers[] = {
    handlerEntry<LoginRequestHandler>(),
};

} // namespace

std::span<const RequestHandlerTableEntry> loginHandlers()
{
    return kLoginHandlers;
}

} // namespace network_message_processor_impl
