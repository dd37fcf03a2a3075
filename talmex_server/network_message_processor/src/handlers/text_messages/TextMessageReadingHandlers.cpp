/*
 * Pages a room's text messages. The request is clamped first. Then the room's id-to-last-modified
 * map is read, and a pool task builds the pages and finalizes the handler through its done signal.
 */
#include "handlers/text_messages/TextMessageReadingHandlers.h"

#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "network_message_processor_impl/tasks/CreateTextMessagePagesResponseTask.h"
#include "pages/EntityPageList.h"

#include <QThreadPool>

namespace network_message_processor_impl {

void TextMessagePagesRequestHandler::start()
{
    const TextMessagePagesRequest request = clampedTextMessagePagesRequest(m_request);
    if (request.isNull()) {
        // The reply uses the original request's id and room and carries no pages.
        finalize(new TextMessagePagesResponse(m_request.requestId(), m_request.roomId(), EntityPageList()));
        return;
    }
    auto* task = new CreateTextMessagePagesResponseTask(
        request, engine()->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(request.roomId()));
    connect(task, &CreateTextMessagePagesResponseTask::done, this, &RequestHandler::finalize);
    QThreadPool::globalInstance()->start(task, 0);
}

} // namespace network_message_processor_impl
