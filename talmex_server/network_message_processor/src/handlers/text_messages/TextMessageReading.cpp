#include "handlers/text_messages/TextMessageReading.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "impl/TextMessageSerializer.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "text_message/TextMessage.h"

#include <numeric>

namespace network_message_processor_impl {

namespace {

// The leading messages of the list (the ones the request wants most) that
// fit in one answer together with their attachments, which go to
// *attachments. The others are left out with a warning: an answer beyond the
// frame limit would never reach the client at all. A list whose messages'
// size bounds fit together is kept whole without writing the byte forms of
// its messages (a page of ordinary messages is far below the limit).
QList<TextMessage> readingTextMessagesFittingOneResponse(Engine* engine, const QList<TextMessage>& textMessages,
                                                         const char* requestName, AttachmentSet* attachments)
{
    using client_server_protocol::AttachmentSerializer;
    using client_server_protocol::TextMessageSerializer;
    AttachmentEngine* attachmentEngine = engine->attachmentEngine();
    QList<QList<Attachment>> ownAttachments;
    ownAttachments.reserve(textMessages.size());
    QList<qsizetype> attachmentBytes;
    attachmentBytes.reserve(textMessages.size());
    ResponseRecordBudget boundBudget;
    bool boundsFit = true;
    for (const TextMessage& textMessage : textMessages) {
        QList<Attachment> own =
            attachmentEngine->getAttachmentsByTextMessageId(textMessage.textMessageId()).attachments();
        qsizetype bytes = 0;
        for (const Attachment& attachment : own)
            bytes += AttachmentSerializer::toByteArray(attachment).size();
        const qsizetype count = 1 + own.size();
        const qsizetype bound = bytes + TextMessageSerializer::byteSizeBound(textMessage);
        boundsFit = boundsFit && ResponseRecordBudget::fitsAlone(bound, count) && boundBudget.take(bound, count);
        attachmentBytes.append(bytes);
        ownAttachments.append(std::move(own));
    }
    QList<qsizetype> indexes(textMessages.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    if (!boundsFit) {
        indexes = leadingRecordsFittingOneResponse(
            indexes,
            [&](qsizetype i) {
                return std::pair{TextMessageSerializer::toByteArray(textMessages[i]).size() + attachmentBytes[i],
                                 1 + ownAttachments[i].size()};
            },
            "TextMessage", requestName);
    }
    QList<TextMessage> kept;
    kept.reserve(indexes.size());
    QList<Attachment> keptAttachments;
    for (const qsizetype i : indexes) {
        kept.append(textMessages[i]);
        keptAttachments.append(ownAttachments[i]);
    }
    *attachments = AttachmentSet(keptAttachments);
    return kept;
}

} // namespace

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
    AttachmentSet attachments;
    textMessages = readingTextMessagesFittingOneResponse(scope.engine, textMessages,
                                                         "LatestTextMessagesInRoomRequest", &attachments);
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
    AttachmentSet attachments;
    textMessages =
        readingTextMessagesFittingOneResponse(scope.engine, textMessages, "TextMessagesInRoomRequest", &attachments);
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
