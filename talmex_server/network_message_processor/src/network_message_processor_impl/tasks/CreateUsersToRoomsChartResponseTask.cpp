#include "network_message_processor_impl/tasks/CreateUsersToRoomsChartResponseTask.h"

#include "ExecutionMonitor.h"

namespace network_message_processor_impl {

CreateUsersToRoomsChartResponseTask::CreateUsersToRoomsChartResponseTask(
    const client_server_protocol::UsersToRoomsChartRequest& request, const UsersToRoomsChart& chart)
    : m_request(request), m_chart(chart)
{
}

void CreateUsersToRoomsChartResponseTask::run()
{
    ExecutionMonitor::execute([this] {
        const bool isClientCopyCurrent = m_chart.checksum() == m_request.slaveChartChecksum();
        Q_EMIT done(new client_server_protocol::UsersToRoomsChartResponse(
            m_request.requestId(), isClientCopyCurrent ? UsersToRoomsChart() : m_chart));
    });
}

} // namespace network_message_processor_impl
