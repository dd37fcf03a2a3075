#pragma once

#include "RequestHandler.h"
#include "handlers/HandlerScope.h"

namespace network_message_processor_impl {

// Whether the handlers of a group work with the attachment file store.
enum class FileStorageUse { None, Needed };

// The scope of a handler: its engine and requester and, when asked for, the
// file store of its server (null when the server has none).
HandlerScope handlerScopeOf(const RequestHandler& handler, FileStorageUse fileStorageUse);

// A handler that answers at once: handle() returns the answer() of its
// request, found among the answer overloads of its group.
template <typename RequestT, FileStorageUse fileStorageUse = FileStorageUse::None>
class AnsweringRequestHandler : public RequestHandlerOf<RequestT> {
public:
    using RequestHandlerOf<RequestT>::RequestHandlerOf;

    client_server_protocol::Response* handle() override
    {
        return answer(handlerScopeOf(*this, fileStorageUse), this->m_request).release();
    }
};

// A handler whose answer is built inside start() and passed to finalize(),
// as the handlers that may answer later do.
template <typename RequestT>
class FinalizingRequestHandler : public RequestHandlerOf<RequestT> {
public:
    using RequestHandlerOf<RequestT>::RequestHandlerOf;

    void start() override
    {
        this->finalize(answer(handlerScopeOf(*this, FileStorageUse::None), this->m_request).release());
    }
};

} // namespace network_message_processor_impl
