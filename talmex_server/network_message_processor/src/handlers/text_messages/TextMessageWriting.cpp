#include "handlers/text_messages/TextMessageWriting.h"

#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "handlers/text_messages/TextMessageReading.h"
#include "impl/TextMessageSerializer.h"
#include "text_message/TextMessage.h"

#include <QDebug>
#include <QMap>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// Most setters name a missing message without the final period, three of
// them with it; clients match both texts.
enum class TextMessageNotFoundForm { Full, Short };

QString textMessageNotFoundByForm(qint64 textMessageId, TextMessageNotFoundForm form)
{
    if (form == TextMessageNotFoundForm::Full)
        return EngineUtil::textMessageNotFoundText(textMessageId);
    return QStringLiteral("TextMessage not found by textMessageId=") + QString::number(textMessageId);
}

// Why the changed message may not be stored, empty when it may. Every answer
// and window carries a message whole, with its attachments, as one record:
// a change that took it past what one record holds (another member's
// reaction, an edit of a message that others' reactions made large) would
// leave it out of every answer, for everyone. A change that leaves a message
// already past it no larger (a reaction withdrawn, a shorter edit) is taken:
// it is how such a message becomes readable again.
QString storedSizeRefusal(const HandlerScope& scope, const client_server_protocol::Request& request,
                          const TextMessage& stored, const TextMessage& changed)
{
    const QList<Attachment> attachments =
        scope.engine->attachmentEngine()->getAttachmentsByTextMessageId(changed.textMessageId()).attachments();
    qsizetype bytes = byteFormSizeOf(changed);
    for (const Attachment& attachment : attachments)
        bytes += client_server_protocol::AttachmentSerializer::toByteArray(attachment).size();
    if (ResponseRecordBudget::fitsAlone(bytes, 1 + attachments.size()) || byteFormSizeOf(changed) <= byteFormSizeOf(stored))
        return QString();
    const QString refusal =
        QStringLiteral("%1 refused: the message would hold %2 bytes with its attachments; an answer holds at most %3.")
            .arg(request.type().name())
            .arg(bytes)
            .arg(ResponseRecordBudget::kRecordBytes);
    qWarning().noquote() << refusal;
    return refusal;
}

// The shape of every one-field setter: read the message, change it, store it
// (also when nothing changed) and answer NoError; a missing message is
// answered with the not-found text, a change that would make the message
// too large for an answer with its refusal.
template <typename ResponseT, typename RequestT, typename Change>
std::unique_ptr<ResponseT> changeStoredTextMessage(const HandlerScope& scope, const RequestT& request,
                                                   TextMessageNotFoundForm form, Change change)
{
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    TextMessage textMessage = textMessageEngine->getTextMessageByTextMessageId(request.textMessageId());
    if (textMessage.isNull()) {
        return std::make_unique<ResponseT>(request.requestId(),
                                           ResponseError(textMessageNotFoundByForm(request.textMessageId(), form)));
    }
    const TextMessage stored = textMessage;
    change(textMessage);
    if (const QString refusal = storedSizeRefusal(scope, request, stored, textMessage); !refusal.isEmpty())
        return std::make_unique<ResponseT>(request.requestId(), ResponseError(refusal));
    textMessageEngine->updateTextMessage(textMessage);
    return std::make_unique<ResponseT>(request.requestId());
}

// A setter of one property field: the field is set and the message counts as
// read by the requester.
template <typename ResponseT, typename RequestT, typename SetField>
std::unique_ptr<ResponseT> setTextMessageProperty(const HandlerScope& scope, const RequestT& request,
                                                  TextMessageNotFoundForm form, SetField setField)
{
    return changeStoredTextMessage<ResponseT>(scope, request, form, [&](TextMessage& textMessage) {
        setField(textMessage.properties());
        textMessage.markAsReadBy(scope.requesterUserId);
    });
}

// Why the messages a read-time request would stamp are too much for one
// call, empty when they are not. Each stamped message is written whole (the
// storage keeps a message in one row) and announced whole to its room's
// members, so together they may hold no more than one answer does: what the
// call costs then grows with what it carries, not with the messages it
// names. Only the messages the requester may stamp count; reading stops at
// the first past the bound.
QString readTimesRefusal(const HandlerScope& scope, const QMap<qint64, qint64>& readTimes)
{
    ResponseRecordBudget budget;
    qsizetype bytes = 0;
    bool isOverBudget = false;
    scope.engine->textMessageEngine()->forEachTextMessageByIdsAndUserId(
        readTimes.keys(), scope.requesterUserId, [&](const TextMessage& textMessage) {
            const qsizetype size = byteFormSizeOf(textMessage);
            bytes += size;
            isOverBudget = !budget.take(size, 1);
            return !isOverBudget;
        });
    if (isOverBudget) {
        return QStringLiteral("SetTextMessagesReadTimestampsRequest refused: textMessageIds holds %1 bytes of "
                              "messages; at most %2 are allowed.")
            .arg(bytes)
            .arg(ResponseRecordBudget::kRecordBytes);
    }
    return QString();
}

// The properties a request carries; most carry none, and those are not
// decoded (decoding an empty form would log each absent field).
TextMessageProperties requestedTextMessageProperties(const QByteArray& bytes)
{
    return bytes.isEmpty() ? TextMessageProperties() : TextMessageProperties::fromByteArray(bytes);
}

} // namespace

std::unique_ptr<CreateTextMessageResponse> answer(const HandlerScope& scope, const CreateTextMessageRequest& request)
{
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    // A top-level message has the parent 0; a negative one names no message.
    if (request.parentTextMessageId() != 0) {
        // The engine follows the parent chain but not the room: a reply must
        // not reach into a room its author may not write to.
        const TextMessage parent = textMessageEngine->getTextMessageByTextMessageId(request.parentTextMessageId());
        if (parent.isNull()) {
            return std::make_unique<CreateTextMessageResponse>(
                request.requestId(), ResponseError(EngineUtil::textMessageNotFoundText(request.parentTextMessageId())));
        }
        if (parent.roomId() != request.roomId()) {
            return std::make_unique<CreateTextMessageResponse>(
                request.requestId(),
                ResponseError(QStringLiteral("Parent TextMessage is not in the room: parentTextMessageId=")
                              + QString::number(request.parentTextMessageId()) + QStringLiteral(", roomId=")
                              + QString::number(request.roomId()) + QLatin1Char('.')));
        }
    }
    const qint64 textMessageId = textMessageEngine->createTextMessage(
        scope.requesterUserId, request.roomId(), request.parentTextMessageId(), request.textMessageType(),
        request.textMarkupType(), request.text(), requestedTextMessageProperties(request.properties()));
    // Never an id the message did not get: one already in use is refused by
    // the engine, and the post is lost unless the client hears of it.
    if (textMessageId < 0) {
        return std::make_unique<CreateTextMessageResponse>(
            request.requestId(), ResponseError(QStringLiteral("The text message could not be stored.")));
    }
    return std::make_unique<CreateTextMessageResponse>(request.requestId(), textMessageId);
}

std::unique_ptr<UpdateTextMessageResponse> answer(const HandlerScope& scope, const UpdateTextMessageRequest& request)
{
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    TextMessage textMessage = textMessageEngine->getTextMessageByTextMessageId(request.textMessageId());
    if (textMessage.isNull()) {
        return std::make_unique<UpdateTextMessageResponse>(
            request.requestId(), ResponseError(EngineUtil::textMessageNotFoundText(request.textMessageId())));
    }
    const TextMessage stored = textMessage;
    textMessage.setTextMessageType(request.textMessageType());
    textMessage.setTextMarkupType(request.textMarkupType());
    textMessage.setText(request.text());
    TextMessageProperties& properties = textMessage.properties();
    properties.m_lastEditedUtcMillis = handlerNowUtcMillis();
    // Read times and reactions belong to the readers, not to the editor.
    const TextMessageProperties requested = requestedTextMessageProperties(request.properties());
    properties.m_priority = requested.m_priority;
    properties.m_issueType = requested.m_issueType;
    properties.m_issueStatus = requested.m_issueStatus;
    properties.m_issueAssignees = requested.m_issueAssignees;
    properties.m_dateTimeDuration = requested.m_dateTimeDuration;
    properties.m_repliedToTextMessageId = requested.m_repliedToTextMessageId;
    textMessage.markAsReadBy(scope.requesterUserId);
    if (const QString refusal = storedSizeRefusal(scope, request, stored, textMessage); !refusal.isEmpty())
        return std::make_unique<UpdateTextMessageResponse>(request.requestId(), ResponseError(refusal));
    textMessageEngine->updateTextMessage(textMessage);
    return std::make_unique<UpdateTextMessageResponse>(request.requestId(), request.textMessageId());
}

std::unique_ptr<DeleteTextMessageResponse> answer(const HandlerScope& scope, const DeleteTextMessageRequest& request)
{
    scope.engine->textMessageEngine()->deleteTextMessage(request.textMessageId());
    return std::make_unique<DeleteTextMessageResponse>(request.requestId());
}

std::unique_ptr<SetTextMessagesReadTimestampsResponse> answer(const HandlerScope& scope,
                                                               const SetTextMessagesReadTimestampsRequest& request)
{
    const qint64 now = handlerNowUtcMillis();
    const QList<qint64>& ids = request.textMessageIds();
    const QList<qint64>& timestamps = request.readTimestamps();
    QMap<qint64, qint64> readTimes;
    if (timestamps.isEmpty()) {
        for (qint64 id : ids)
            readTimes.insert(id, now);
    } else if (timestamps.size() != ids.size()) {
        return std::make_unique<SetTextMessagesReadTimestampsResponse>(request.requestId());
    } else {
        for (qsizetype i = 0; i < ids.size(); ++i)
            readTimes.insert(ids.at(i), qMax(kEarliestReadTimestampUtcMillis, qMin(timestamps.at(i), now)));
    }
    const QString refusal = readTimesRefusal(scope, readTimes);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << refusal;
        return std::make_unique<SetTextMessagesReadTimestampsResponse>(request.requestId(), ResponseError(refusal));
    }
    scope.engine->textMessageEngine()->setReadTimestamp(scope.requesterUserId, readTimes);
    return std::make_unique<SetTextMessagesReadTimestampsResponse>(request.requestId());
}

std::unique_ptr<SetIssueAssigneesResponse> answer(const HandlerScope& scope, const SetIssueAssigneesRequest& request)
{
    return setTextMessageProperty<SetIssueAssigneesResponse>(
        scope, request, TextMessageNotFoundForm::Full, [&](TextMessageProperties& properties) {
            properties.m_issueAssignees = request.issueAssigneesUserIds().values();
        });
}

std::unique_ptr<SetTextMessageUserReactionResponse> answer(const HandlerScope& scope,
                                                            const SetTextMessageUserReactionRequest& request)
{
    // A reaction is no reading: the read times stay as they are.
    return changeStoredTextMessage<SetTextMessageUserReactionResponse>(
        scope, request, TextMessageNotFoundForm::Full, [&](TextMessage& textMessage) {
            textMessage.properties().m_textMessageUserReactions.setUserReaction(scope.requesterUserId,
                                                                                request.reactionUnicodeText());
            textMessage.setLastModifiedUtcMillis(handlerNowUtcMillis());
        });
}

std::unique_ptr<SetTextMessageTypeResponse> answer(const HandlerScope& scope, const SetTextMessageTypeRequest& request)
{
    return changeStoredTextMessage<SetTextMessageTypeResponse>(
        scope, request, TextMessageNotFoundForm::Short, [&](TextMessage& textMessage) {
            textMessage.setTextMessageType(request.textMessageType());
            TextMessageProperties& properties = textMessage.properties();
            if (request.textMessageType() == TextMessageType::Issue)
                properties.m_issueAssignees = {scope.requesterUserId};
            else if (request.textMessageType() == TextMessageType::Meeting)
                properties.m_dateTimeDuration = DateTimeDuration(handlerNowUtcMillis(), kNewMeetingDurationMillis);
            textMessage.markAsReadBy(scope.requesterUserId);
        });
}

std::unique_ptr<SetTextMessagePriorityResponse> answer(const HandlerScope& scope,
                                                        const SetTextMessagePriorityRequest& request)
{
    return setTextMessageProperty<SetTextMessagePriorityResponse>(
        scope, request, TextMessageNotFoundForm::Short,
        [&](TextMessageProperties& properties) { properties.m_priority = request.textMessagePriority(); });
}

std::unique_ptr<SetIssueTypeResponse> answer(const HandlerScope& scope, const SetIssueTypeRequest& request)
{
    return setTextMessageProperty<SetIssueTypeResponse>(
        scope, request, TextMessageNotFoundForm::Short,
        [&](TextMessageProperties& properties) { properties.m_issueType = request.issueType(); });
}

std::unique_ptr<SetIssueStatusResponse> answer(const HandlerScope& scope, const SetIssueStatusRequest& request)
{
    return setTextMessageProperty<SetIssueStatusResponse>(
        scope, request, TextMessageNotFoundForm::Short,
        [&](TextMessageProperties& properties) { properties.m_issueStatus = request.issueStatus(); });
}

std::unique_ptr<SetMeetingDateTimeDurationResponse> answer(const HandlerScope& scope,
                                                            const SetMeetingDateTimeDurationRequest& request)
{
    return setTextMessageProperty<SetMeetingDateTimeDurationResponse>(
        scope, request, TextMessageNotFoundForm::Short, [&](TextMessageProperties& properties) {
            properties.m_dateTimeDuration = request.meetingDateTimeDuration();
        });
}

} // namespace network_message_processor_impl
