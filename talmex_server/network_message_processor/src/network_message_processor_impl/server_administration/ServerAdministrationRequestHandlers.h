#pragma once

#include "RequestHandler.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"

// The administrators' handlers of the server's own state: the health report,
// the crash-reporting test, and reading and deleting the crash reports.
namespace network_message_processor_impl {

// Load figures, version, protocol versions, uptime, and the numbers of
// connections and sessions (the asker's own among them).
class ServerHealthRequestHandler : public RequestHandlerOf<client_server_protocol::ServerHealthRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

// Hands the main thread (type 0, which never answers) or a new worker thread
// (type 1) to the crash-reporting test; any other type does nothing.
class SimulateServerCrashRequestHandler : public RequestHandlerOf<client_server_protocol::SimulateServerCrashRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    void start() override;
};

// The newest crash reports first, each "File: " + its path, a blank line and
// its text; at most the asked number (up to 1,000, and no more than fit well
// in one frame). A negative number gets none.
class ServerCrashReportsRequestHandler : public RequestHandlerOf<client_server_protocol::ServerCrashReportsRequest> {
public:
    static constexpr int kMaxCrashReports = 1000;
    // The reports of one answer stop growing past this many characters.
    static constexpr qsizetype kMaxCrashReportsChars = 2 * 1024 * 1024;

    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

class DeleteServerCrashReportsRequestHandler
    : public RequestHandlerOf<client_server_protocol::DeleteServerCrashReportsRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

} // namespace network_message_processor_impl
