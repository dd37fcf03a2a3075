/*
 * Lists the ten server option handlers as handlerEntry rows: a setter and a reader for each of
 * user self-registration, SMTP server, push notification, directory server and server SSL options.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/server_options/ServerOptionRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

const RequestHandlerTableEntry kServerOptionHandlers[] = {
    handlerEntry<SetUserSelfRegistrationOptionsRequestHandler>(),
    handlerEntry<UserSelfRegistrationOptionsRequestHandler>(),
    handlerEntry<SetSmtpServerOptionsRequestHandler>(),
    handlerEntry<SmtpServerOptionsRequestHandler>(),
    handlerEntry<SetPushNotificationOptionsRequestHandler>(),
    handlerEntry<PushNotificationOptionsRequestHandler>(),
    handlerEntry<ServerSslOptionsRequestHandler>(),
    handlerEntry<SetDirectoryServerOptionsRequestHandler>(),
    handlerEntry<DirectoryServerOptionsRequestHandler>(),
    handlerEntry<SetServerSslOptionsRequestHandler>(),
};

} // namespace

// The table of the server option handlers.
std::span<const RequestHandlerTableEntry> serverOptionHandlers()
{
    // The span views an array with static storage, so it stays valid for the whole run.
    return kServerOptionHandlers;
}

} // namespace network_message_processor_impl
