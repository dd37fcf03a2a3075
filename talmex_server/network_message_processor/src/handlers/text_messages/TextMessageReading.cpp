/*
 * Builds the answers to the requests that read text messages: checksums of the requester's rooms,
 * id-to-last-modified maps, messages by id, the newest messages of a room and comment windows. The
 * three listing answers have the engine hand rows to readingTextMessagesFittingOneResponse. It
 * keeps rows until one would push the answer past the record budget, and it collects the kept
 * messages' attachments. byteFormSizeOf gives exact sizes for that budget without writing each
 * text. clampedTextMessagePagesRequest lowers a page request to the client limit before paging.
 */
#include "handlers/text_messages/TextMessageReading.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "impl/TextMessageSerializer.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "text_message/TextMessage.h"

#include <QDebug>

namespace network_message_processor_impl {

qsizetype byteFormSizeOf(const TextMessage& textMessage)
{
    // A string's tag and length take the same bytes whatever it holds: the
    // text is counted in UTF-8 bytes instead of being written once more.
    const QString& text = textMessage.text();
    qsizetype textBytes = 0;
    // Each UTF-16 unit adds its UTF-8 length: below 0x80 one byte, below 0x800 two, any other
    // non-surrogate three, and a high-low surrogate pair four for both units. Example: "aé€" gives
    // 1 + 2 + 3 = 6.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            textBytes += 1;
        } else if (unit < 0x800) {
            textBytes += 2;
        } else if (!QChar::isSurrogate(unit)) {
            textBytes += 3;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            textBytes += 4;
            ++i;
        } else {
            // A lone surrogate: whatever the encoder makes of it.
            textBytes = text.toUtf8().size();
            // The full encoding's size replaces the partial sum, so the loop must stop here.
            break;
        }
    }
    // Only the copy loses its text; its serialized size plus textBytes is the result.
    TextMessage withoutText = textMessage;
    withoutText.setText(QString());
    return client_server_protocol::TextMessageSerializer::toByteArray(withoutText).size() + textBytes;
}

// Checks run in two stages over one pass of rows. First each row's size bound is charged to
// boundBudget. Once a bound fails, the kept rows are charged again at their exact sizes to
// exactBudget, and from then on every row is charged exactly. A row that cannot fit alone is
// skipped and counted. The first row that fits alone but not in the remaining budget ends the
// reading.
QList<TextMessage> readingTextMessagesFittingOneResponse(Engine* engine, const TextMessageRows& rows,
                                                         const char* requestName, AttachmentSet* attachments)
{
    using client_server_protocol::AttachmentSerializer;
    using client_server_protocol::TextMessageSerializer;
    // Null when the answer carries no attachments, so each row then counts as one record with zero
    // attachment bytes.
    AttachmentEngine* attachmentEngine = attachments != nullptr ? engine->attachmentEngine() : nullptr;
    QList<TextMessage> kept;
    QList<Attachment> keptAttachments;
    // While the size bounds of the messages kept so far fit together, no
    // byte form is written; past that the exact sizes count, and those of
    // the messages kept so far fit as their bounds did.
    ResponseRecordBudget boundBudget;
    bool boundsFit = true;
    // Runs parallel to kept: each entry holds a kept row's attachment bytes and record count, so
    // the switch to exact sizes can charge the kept rows again without reading their attachments
    // twice.
    QList<std::pair<qsizetype, qsizetype>> keptAttachmentBytesAndCounts;
    ResponseRecordBudget exactBudget;
    qsizetype passedOver = 0;
    // Stays 0 unless a row is cut off; it then names that row in the warning.
    qint64 firstLeftOutId = 0;
    rows([&](const TextMessage& textMessage) {
        QList<Attachment> own;
        if (attachmentEngine != nullptr)
            own = attachmentEngine->getAttachmentsByTextMessageId(textMessage.textMessageId()).attachments();
        qsizetype bytes = 0;
        for (const Attachment& attachment : own)
            bytes += AttachmentSerializer::toByteArray(attachment).size();
        // One record for the message plus one per attachment; a message with two attachments
        // counts 3.
        const qsizetype count = 1 + own.size();
        if (boundsFit) {
            const qsizetype bound = bytes + TextMessageSerializer::byteSizeBound(textMessage);
            // The && skips take() for a row too large alone. Either failure turns boundsFit false
            // for good, and this row then falls through to the exact check below.
            boundsFit = ResponseRecordBudget::fitsAlone(bound, count) && boundBudget.take(bound, count);
            if (!boundsFit) {
                // Runs once, at the switch, so exactBudget holds the kept rows' real cost before
                // the current row is charged.
                for (qsizetype i = 0; i < kept.size(); ++i) {
                    const auto [keptBytes, keptCount] = keptAttachmentBytesAndCounts[i];
                    exactBudget.take(byteFormSizeOf(kept[i]) + keptBytes, keptCount);
                }
            }
        }
        if (!boundsFit) {
            const qsizetype exact = bytes + byteFormSizeOf(textMessage);
            // A message too large for any answer must not hide the others.
            if (!ResponseRecordBudget::fitsAlone(exact, count)) {
                // A skipped row leaves exactBudget untouched, and reading goes on with the next
                // row.
                ++passedOver;
                return true;
            }
            if (!exactBudget.take(exact, count)) {
                // Returning false tells the engine to stop handing rows, so the rows after this
                // one are never read.
                firstLeftOutId = textMessage.textMessageId();
                return false;
            }
        }
        // The three lists grow together, so index i in each refers to the same row.
        kept.append(textMessage);
        keptAttachments.append(own);
        keptAttachmentBytesAndCounts.append({bytes, count});
        return true;
    });
    if (passedOver > 0)
        warnOfRecordsLeftOut(passedOver, "TextMessage", requestName);
    if (firstLeftOutId != 0) {
        qWarning().nospace() << "TextMessages from textMessageId=" << firstLeftOutId
                             << " on left out of the answer to " << requestName << ": it would exceed the frame limit.";
    }
    // Only kept messages' attachments are written out, so the answer carries no attachment of a
    // message it left out.
    if (attachments != nullptr)
        *attachments = AttachmentSet(keptAttachments);
    return kept;
}

std::unique_ptr<TextMessageSummaryChecksumsResponse> answer(const HandlerScope& scope,
                                                             const TextMessageSummaryChecksumsRequest& request)
{
    // checksumsOfRequestersRooms picks the rooms; the lambda only asks the engine for one room's
    // checksum at the given page size.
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
    // With no usable limit, a default-constructed request comes back, and the handler tests it
    // with isNull.
    if (!perPage)
        return TextMessagePagesRequest();
    // The rebuilt request keeps the id and room and carries the lowered page size.
    return TextMessagePagesRequest(request.requestId(), request.roomId(), *perPage);
}

std::unique_ptr<TextMessageIdToLastModifiedResponse> answer(const HandlerScope& scope,
                                                             const TextMessageIdToLastModifiedRequest& request)
{
    const EntityIdToLastModifiedMap map =
        scope.engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomIdAndRange(
            request.roomId(), request.textMessageIdRange());
    // The requested range is echoed back so the client can match the map to the range it asked
    // for.
    return std::make_unique<TextMessageIdToLastModifiedResponse>(request.requestId(), request.roomId(),
                                                                 request.textMessageIdRange(), map);
}

std::unique_ptr<TextMessagesResponse> answer(const HandlerScope& scope, const TextMessagesRequest& request)
{
    // Read one at a time: the ids past a full answer are never read. The
    // answer's writer holds the list to its own bound, below this one.
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    const QList<TextMessage> textMessages = readingTextMessagesFittingOneResponse(
        scope.engine,
        [&](const std::function<bool(const TextMessage&)>& onRow) {
            // The engine is given the requester's id along with the requested ids; the order of
            // the set's values decides which rows are read first.
            textMessageEngine->forEachTextMessageByIdsAndUserId(request.textMessageIds().values(),
                                                               scope.requesterUserId, onRow);
        },
        "TextMessagesRequest", nullptr);
    // No attachments are read for this answer, since null was passed.
    return std::make_unique<TextMessagesResponse>(request.requestId(), TextMessageSet(textMessages));
}

std::unique_ptr<LatestTextMessagesInRoomResponse> answer(const HandlerScope& scope,
                                                          const LatestTextMessagesInRoomRequest& request)
{
    QList<TextMessage> textMessages;
    const std::optional<qint32> limit =
        clampedClientLimit(request.maxTextMessagesLimit(), "LatestTextMessagesInRoomRequest");
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    AttachmentSet attachments;
    // Without a limit the answer goes out with no messages and no attachments.
    if (limit) {
        // Newest first, row by row: the rows past a full answer are never read.
        textMessages = readingTextMessagesFittingOneResponse(
            scope.engine,
            [&](const std::function<bool(const TextMessage&)>& onRow) {
                // Only messages with ids above greaterThanTextMessageId are asked for, at most
                // *limit of them.
                textMessageEngine->forEachTextMessageAfter(request.roomId(), request.greaterThanTextMessageId(),
                                                           *limit, onRow);
            },
            "LatestTextMessagesInRoomRequest", &attachments);
    }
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
    AttachmentSet attachments;
    if (limit) {
        // Stepped row by row: the rows past a full answer are never read.
        textMessages = readingTextMessagesFittingOneResponse(
            scope.engine,
            [&](const std::function<bool(const TextMessage&)>& onRow) {
                // The boolean is true only for the Next direction; any other direction reads the
                // other side of the boundary.
                textMessageEngine->forEachCommentBeside(
                    request.roomId(), request.parentTextMessageId(), request.boundaryTextMessageId(),
                    request.direction() == TextMessagesInRoomRequest::Next, *limit, onRow);
            },
            "TextMessagesInRoomRequest", &attachments);
    }
    client_server_protocol::CommentCountByMessageId commentCounts;
    // The discussion chart is read only when there are messages to count for.
    if (!textMessages.isEmpty()) {
        const DiscussionChart chart = textMessageEngine->getDiscussionChartByRoomId(request.roomId());
        for (const TextMessage& textMessage : textMessages) {
            // Each kept message maps to its number of reply ids in the chart; a message with three
            // replies maps to 3.
            commentCounts.insert(textMessage.textMessageId(),
                                 static_cast<qint32>(chart.replyTextMessageIds(textMessage.textMessageId()).size()));
        }
    }
    return std::make_unique<TextMessagesInRoomResponse>(request.requestId(), request.roomId(),
                                                        request.parentTextMessageId(), TextMessageSet(textMessages),
                                                        attachments, commentCounts);
}

} // namespace network_message_processor_impl
