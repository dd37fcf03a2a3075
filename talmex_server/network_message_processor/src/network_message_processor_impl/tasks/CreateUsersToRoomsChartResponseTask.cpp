/*
 * Decides on a pool thread whether the client's copy of the chart is current, then emits the
 * response. The work is wrapped in ExecutionMonitor::execute, so an escaping exception emits
 * nothing.
 */
#include "network_message_processor_impl/tasks/CreateUsersToRoomsChartResponseTask.h"

#include "ExecutionMonitor.h"

namespace network_message_processor_impl {

CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart,
    bool isWrittenAhead)
    : m_request(request), m_chart(chart), m_isWrittenAhead(isWrittenAhead)
{
}

void CreateUsersToRoomsChartResponseTask::run()
{
    ExecutionMonitor::execute([this] {
        // Equal checksums send a default-constructed chart in place of the full one, so an
        // up-to-date client gets a small answer.
        const bool isClientCopyCurrent = m_chart.checksum() == m_request.slaveChartChecksum();
        auto* response = new client_server_protocol::UsersToRoomsChartResponse(
            m_request.requestId(), isClientCopyCurrent ? UsersToRoomsChart() : m_chart);
        // A chart of many rooms and members writes to tens of megabytes.
        if (m_isWrittenAhead)
            response->writeArgsAhead();
        Q_EMIT done(response);
    });
}

} // namespace network_message_processor_impl
