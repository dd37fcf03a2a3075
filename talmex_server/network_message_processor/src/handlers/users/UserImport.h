#pragma once

#include "RequestHandler.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"

#include <QList>

class Engine;

namespace network_message_processor_impl {

// Creates the accounts of the records, each with its memberships, with the
// engine's announcements switched off so that no per-user events flood the
// clients. Records without a usable name, or with a name already taken, are
// skipped with a critical record, as are rooms that do not exist and private
// rooms asked for as moderator. Afterwards every room that gained members is
// announced as changed once, so that what follows the engine (room display
// names, permission and intercom watchers) catches up.
void importUsers(const QList<client_server_protocol::UserToImport>& usersToImport, Engine* engine);

// Why the records cannot be imported, naming the record and member, or
// empty: a given password longer than a created user's may be. (The
// protocol's client bounds have already held the rest of every record.)
QString importRefusal(const QList<client_server_protocol::UserToImport>& usersToImport);

// Imports the request's users, then tells every connection of every user that
// existed before to synchronise its data again (the requester's own before
// the response). Refuses the whole request, before importing anything, only
// for importRefusal; what is skipped otherwise is only logged.
class ImportUsersRequestHandler : public RequestHandlerOf<client_server_protocol::ImportUsersRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

} // namespace network_message_processor_impl
