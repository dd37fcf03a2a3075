/*
 * Implements the SSL setter's handle: it reads cloud or on-premises mode from the server's config,
 * answers without file storage and passes the response's ownership to the caller.
 */
#include "handlers/server_options/ServerOptionRequestHandlers.h"

#include "TalmexServer.h"

namespace network_message_processor_impl {

client_server_protocol::Response* SetServerSslOptionsRequestHandler::handle()
{
    const ServerMode serverMode = m_server->config().isCloud() ? ServerMode::Cloud : ServerMode::OnPremises;
    return answer(handlerScopeOf(*this, FileStorageUse::None), m_request, serverMode).release();
}

} // namespace network_message_processor_impl
