/*
 * Runs on a pool thread. The request and the id to last-modified map are copied into the task's
 * members at construction, so run() reads no state of the main thread.
 */
#include "network_message_processor_impl/tasks/CreateTextMessagePagesResponseTask.h"

#include "pages/EntityPageList.h"

namespace network_message_processor_impl {

CreateTextMessagePagesResponseTask::CreateTextMessagePagesResponseTask(
    const client_server_protocol::TextMessagePagesRequest& request,
    const QMap<qint64, qint64>& textMessageIdToLastModified)
    : m_request(request), m_textMessageIdToLastModified(textMessageIdToLastModified)
{
}

void CreateTextMessagePagesResponseTask::run()
{
    const EntityPageList pages =
        EntityPageList::fromEntityIdToLastModifiedMap(m_textMessageIdToLastModified, m_request.textMessagesPerPage());
    // The response is created with new and handed off through done; the task keeps no pointer to
    // it.
    Q_EMIT done(new client_server_protocol::TextMessagePagesResponse(m_request.requestId(), m_request.roomId(), pages));
}

} // namespace network_message_processor_impl
