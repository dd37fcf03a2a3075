#include "handlers/text_messages/TextMessageReading.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "text_message/TextMessage.h"

namespace network_message_processor_impl {

std::unique_ptr<TextMessageSummaryChecksumsResponse> answer(const HandlerScope& scope,
                                                             const TextMessageSummaryChecksumsRequest& request)
{
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    return std::make_unique<TextMessageSummaryChecksumsResponse>(
        request.requestId(), checksumsOfRequestersRooms(scope, request.textMessagesPerPage(),
                                                        "TextMessageSummaryChecksumsRequest",
                                                        [&](qint64 roomId, qint32 perPage) {
                                                            return textMessageEngine->getTextMessageSummaryChecksum(
                                                                roomId, perPage);
                                                        }));
}

TextMessagePagesRequest clampedTextMessagePagesRequest(const TextMessagePagesRequest& request)
{
    const std::optional<qint32> perPage =
        clampedClientLimit(request.textMessagesPerPage(), "TextMessagePagesRequest");
    if (!perPage)
        return TextMessagePagesRequest();
    return TextMessagePagesRequest(request.requestId(), request.roomId(), *perPage);
}

std::unique_ptr<TextMessageIdToLastModifiedResponse> answer(const HandlerScope& scope,
                                                             const TextMessageIdToLastModifiedRequest& request)
{
    const EntityIdToLastModifiedMap map =
        scope.engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomIdAndRange(
            request.roomId(), request.textMessageIdRange());
    return std::make_unique<TextMessageIdToLastModifiedResponse>(request.requestId(), request.roomId(),
                                                                 request.textMessageIdRange(), map);
}

std::unique_ptr<TextMessagesResponse> answer(const HandlerScope& scope, const TextMessagesRequest& request)
{
    const TextMessageSet textMessages = scope.engine->textMessageEngine()->getTextMessagesByTextMessageIdsAndUserId(
        request.textMessageIds().values(), scope.requesterUserId);
    return std::make_unique<TextMessagesResponse>(request.requestId(), textMessages);
}

AttachmentSet attachmentsOfTextMessages(Engine* engine, const QList<TextMessage>& textMessages)
{
    AttachmentEngine* attachmentEngine = engine->attachmentEngine();
    QList<Attachment> attachments;
    for (const TextMessage& textMessage : textMessages)
        attachments.append(attachmentEngine->getAttachmentsByTextMessageId(textMessage.textMessageId()).attachments());
    return AttachmentSet(attachments);
}

std::unique_ptr<LatestTextMessagesInRoomResponse> answer(const HandlerScope& scope,
                                                          const LatestTextMessagesInRoomRequest& request)
{
    QList<TextMessage> textMessages;
    const std::optional<qint32> limit =
        clampedClientLimit(request.maxTextMessagesLimit(), "LatestTextMessagesInRoomRequest");
    if (limit) {
        textMessages = scope.engine->textMessageEngine()->getTextMessagesAfter(
            request.roomId(), request.greaterThanTextMessageId(), *limit);
    }
    const AttachmentSet attachments = attachmentsOfTextMessages(scope.engine, textMessages);
    return std::make_unique<LatestTextMessagesInRoomResponse>(request.requestId(), request.roomId(),
                                                              TextMessageSet(textMessages), attachments);
}

std::unique_ptr<TextMessagesInRoomResponse> answer(const HandlerScope& scope,
                                                    const TextMessagesInRoomRequest& request)
{
    QList<TextMessage> textMessages;
    const std::optional<qint32> limit =
        clampedClientLimit(request.maxTextMessagesLimit(), "TextMessagesInRoomRequest");
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    if (limit) {
        textMessages = request.direction() == TextMessagesInRoomRequest::Next
            ? textMessageEngine->getCommentsAfter(request.roomId(), request.parentTextMessageId(),
                                                 request.boundaryTextMessageId(), *limit)
            : textMessageEngine->getCommentsBefore(request.roomId(), request.parentTextMessageId(),
                                                  request.boundaryTextMessageId(), *limit);
    }
    const AttachmentSet attachments = attachmentsOfTextMessages(scope.engine, textMessages);
    client_server_protocol::CommentCountByMessageId commentCounts;
    if (!textMessages.isEmpty()) {
        const DiscussionChart chart = textMessageEngine->getDiscussionChartByRoomId(request.roomId());
        for (const TextMessage& textMessage : textMessages) {
            commentCounts.insert(textMessage.textMessageId(),
                                 static_cast<qint32>(chart.replyTextMessageIds(textMessage.textMessageId()).size()));
        }
    }
    return std::make_unique<TextMessagesInRoomResponse>(request.requestId(), request.roomId(),
                                                        request.parentTextMessageId(), TextMessageSet(textMessages),
                                                        attachments, commentCounts);
}

} // namespace network_message_processor_impl
