/*
 * Builds the requester's chart from the engine in start(), then passes it to a
 * CreateUsersToRoomsChartResponseTask on the global pool. The task's done signal finalizes this
 * handler with the response.
 */
#include "network_message_processor_impl/users_to_rooms_chart/UsersToRoomsChartRequestHandler.h"

#include "engine_helpers/UsersToRoomsChartBuilder.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/tasks/CreateUsersToRoomsChartResponseTask.h"
#include "pages/UsersToRoomsChart.h"

#include <QThreadPool>

namespace network_message_processor_impl {

void UsersToRoomsChartRequestHandler::start()
{
    const UsersToRoomsChart chart = UsersToRoomsChartBuilder(m_userId, engine()).build();
    // A web call (no connection of its own) reads the chart, never writes it.
    auto* task = new CreateUsersToRoomsChartResponseTask(m_request, chart, !connectionId().isEmpty());
    // The handler is the receiving context, so done, emitted on a pool thread, reaches finalize()
    // as a queued call on the handler's thread.
    connect(task, &CreateUsersToRoomsChartResponseTask::done, this, &RequestHandler::finalize);
    QThreadPool::globalInstance()->start(task, 0);
}

namespace {

const RequestHandlerTableEntry kUsersToRoomsChartHandlers[] = {
    handlerEntry<UsersToRoomsChartRequestHandler>(),
};

} // namespace

std::span<const RequestHandlerTableEntry> usersToRoomsChartHandlers()
{
    return kUsersToRoomsChartHandlers;
}

} // namespace network_message_processor_impl
