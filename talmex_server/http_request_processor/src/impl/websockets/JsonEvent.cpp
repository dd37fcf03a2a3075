#include "impl/websockets/JsonEvent.h"

#include "TalmexServer.h"
#include "attachment/AttachmentSet.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "engine_events/RoomCreatedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "engine_events/TextMessageDeletedEngineEvent.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "impl/EntityJson.h"
#include "session/UserSession.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessageSet.h"

#include <QDebug>
#include <QJsonDocument>

#include <algorithm>

namespace http_request_processor_impl {

QString JsonEventType::name() const
{
    switch (m_value) {
    case TextMessagesCreated:
        return QStringLiteral("TextMessagesCreated");
    case TextMessagesUpdated:
        return QStringLiteral("TextMessagesUpdated");
    case TextMessageDeleted:
        return QStringLiteral("TextMessageDeleted");
    case RoomCreated:
        return QStringLiteral("RoomCreated");
    case RoomUpdated:
        return QStringLiteral("RoomUpdated");
    case RoomDeleted:
        return QStringLiteral("RoomDeleted");
    }
    qCritical() << "Unexpected JsonEventType value: " << int(m_value);
    return QString::number(int(m_value));
}

QString JsonEvent::toJsonText() const
{
    const QJsonObject object{{QStringLiteral("type"), m_type.name()}, {QStringLiteral("data"), m_data}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

JsonEventBuilder::JsonEventBuilder(UserSession* userSession)
    : m_engine(userSession->server()->engine()), m_userId(userSession->userId())
{
}

bool JsonEventBuilder::isMember(qint64 roomId) const
{
    const QList<qint64> userIds = m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
    return std::binary_search(userIds.cbegin(), userIds.cend(), m_userId);
}

namespace {

QJsonObject textMessageForm(Engine* engine, const TextMessage& textMessage)
{
    const AttachmentSet attachments = engine->attachmentEngine()->getAttachmentsByTextMessageId(textMessage.textMessageId());
    const int commentCount =
        int(engine->textMessageEngine()->getDiscussionTextMessageIds(textMessage.textMessageId()).size());
    return textMessageToJson(textMessage, attachments.attachments(), commentCount);
}

QJsonObject messagesData(const QJsonArray& messages)
{
    return QJsonObject{{QStringLiteral("messages"), messages}};
}

} // namespace

QJsonObject JsonEventBuilder::textMessageFormById(qint64 textMessageId) const
{
    const TextMessage textMessage = m_engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull() || !isMember(textMessage.roomId()))
        return QJsonObject();
    return textMessageForm(m_engine, textMessage);
}

QJsonObject JsonEventBuilder::roomForm(qint64 roomId, const UnreadTextMessagesSummary& summary) const
{
    const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
    const QString displayName = RoomsDisplayNamesWatcher::instance(m_engine)->roomDisplayName(roomId, m_userId);
    return roomToJson(room, displayName, summary.unreadCountInRoom(roomId));
}

QJsonObject JsonEventBuilder::roomFormById(qint64 roomId) const
{
    return roomForm(roomId, m_engine->textMessageEngine()->getUnreadTextMessagesSummary(m_userId));
}

JsonEvent JsonEventBuilder::roomEvent(JsonEventType type, qint64 roomId) const
{
    return JsonEvent{type, QJsonObject{{QStringLiteral("room"), roomFormById(roomId)}}};
}

void JsonEventBuilder::appendRoomUpdates(const QList<qint64>& roomIds, QList<JsonEvent>* events) const
{
    if (roomIds.isEmpty())
        return;
    const UnreadTextMessagesSummary summary = m_engine->textMessageEngine()->getUnreadTextMessagesSummary(m_userId);
    for (qint64 roomId : roomIds)
        events->append(JsonEvent{JsonEventType::RoomUpdated, QJsonObject{{QStringLiteral("room"), roomForm(roomId, summary)}}});
}

QList<JsonEvent> JsonEventBuilder::build(const EngineEvent& engineEvent) const
{
    QList<JsonEvent> events;
    switch (engineEvent.type().value()) {
    case EngineEvent::Type::RoomCreated: {
        const qint64 roomId = static_cast<const RoomCreatedEngineEvent&>(engineEvent).roomId();
        if (isMember(roomId))
            events.append(roomEvent(JsonEventType::RoomCreated, roomId));
        break;
    }
    case EngineEvent::Type::RoomUpdated: {
        const qint64 roomId = static_cast<const RoomUpdatedEngineEvent&>(engineEvent).roomId();
        if (isMember(roomId))
            events.append(roomEvent(JsonEventType::RoomUpdated, roomId));
        break;
    }
    case EngineEvent::Type::RoomDeleted: {
        // The memberships are gone by now: the engine names the users that
        // belonged to the room.
        const auto& deleted = static_cast<const RoomDeletedEngineEvent&>(engineEvent);
        if (deleted.usersToNotify().contains(m_userId))
            events.append(JsonEvent{JsonEventType::RoomDeleted, QJsonObject{{QStringLiteral("roomId"), deleted.roomId()}}});
        break;
    }
    case EngineEvent::Type::TextMessagesCreated:
    case EngineEvent::Type::TextMessagesUpdated: {
        const bool isCreated = engineEvent.type() == EngineEvent::Type::TextMessagesCreated;
        const TextMessageSet& textMessages =
            isCreated ? static_cast<const TextMessagesCreatedEngineEvent&>(engineEvent).textMessages()
                      : static_cast<const TextMessagesUpdatedEngineEvent&>(engineEvent).textMessages();
        QJsonArray created;
        QJsonArray updated;
        QList<qint64> roomIds;
        for (const TextMessage& textMessage : textMessages.textMessages()) {
            if (!isMember(textMessage.roomId()))
                continue;
            (isCreated ? created : updated).append(textMessageForm(m_engine, textMessage));
            if (isCreated && textMessage.parentTextMessageId() != 0) {
                const QJsonObject parent = textMessageFormById(textMessage.parentTextMessageId());
                if (!parent.isEmpty())
                    updated.append(parent);
            }
            if (!roomIds.contains(textMessage.roomId()))
                roomIds.append(textMessage.roomId());
        }
        if (!created.isEmpty())
            events.append(JsonEvent{JsonEventType::TextMessagesCreated, messagesData(created)});
        if (!updated.isEmpty())
            events.append(JsonEvent{JsonEventType::TextMessagesUpdated, messagesData(updated)});
        appendRoomUpdates(roomIds, &events);
        break;
    }
    case EngineEvent::Type::TextMessageDeleted: {
        const TextMessage& deleted = static_cast<const TextMessageDeletedEngineEvent&>(engineEvent).deletedTextMessage();
        if (!isMember(deleted.roomId()))
            break;
        events.append(JsonEvent{JsonEventType::TextMessageDeleted,
                                QJsonObject{{QStringLiteral("roomId"), deleted.roomId()},
                                            {QStringLiteral("messageId"), deleted.textMessageId()},
                                            {QStringLiteral("parentMessageId"), deleted.parentTextMessageId()}}});
        if (deleted.parentTextMessageId() != 0) {
            const QJsonObject parent = textMessageFormById(deleted.parentTextMessageId());
            if (!parent.isEmpty())
                events.append(JsonEvent{JsonEventType::TextMessagesUpdated, messagesData(QJsonArray{parent})});
        }
        events.append(roomEvent(JsonEventType::RoomUpdated, deleted.roomId()));
        break;
    }
    case EngineEvent::Type::AttachmentUpdated: {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(engineEvent).attachment();
        if (!(attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient)
            || !isMember(attachment.roomId()))
            break;
        const QJsonObject message = textMessageFormById(attachment.textMessageId());
        if (!message.isEmpty())
            events.append(JsonEvent{JsonEventType::TextMessagesUpdated, messagesData(QJsonArray{message})});
        break;
    }
    default:
        break;
    }
    return events;
}

} // namespace http_request_processor_impl
