#pragma once

#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "pages/UsersToRoomsChart.h"

#include <QObject>
#include <QRunnable>

namespace network_message_processor_impl {

// Compares the checksum of a user's chart with the one the client holds on a
// thread of the global pool and answers with the chart, or with a null
// chart when the client's copy is current. An exception that escapes is
// logged by the execution monitor and nothing is answered. The pool deletes
// the task after run().
class CreateUsersToRoomsChartResponseTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    // isWrittenAhead: the answer goes out as it is (to a binary connection),
    // so its arguments are written here rather than on the main thread.
    CreateUsersToRoomsChartResponseTask(const client_server_protocol::UsersToRoomsChartRequest& request,
                                        const UsersToRoomsChart& chart, bool isWrittenAhead);

    void run() override;

Q_SIGNALS:
    // The receiver owns the response.
    void done(client_server_protocol::UsersToRoomsChartResponse* response);

private:
    const client_server_protocol::UsersToRoomsChartRequest m_request;
    const UsersToRoomsChart m_chart;
    const bool m_isWrittenAhead;
};

} // namespace network_message_processor_impl
