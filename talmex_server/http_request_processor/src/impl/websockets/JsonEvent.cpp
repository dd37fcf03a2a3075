/*
 * Turns engine events into the WebSocket text frames sent to a JSON client. JsonEventBuilder works
 * out, for one user and one engine event, the notifications that user may see, in order. It does
 * this through a Pass, which checks room membership, turns messages and rooms into JSON events and
 * collects their frames. JsonEventCache can serve many builds: it keeps every engine lookup,
 * message form and finished frame, so builds that would produce the same bytes share one frame.
 * Each frame is a final, unmasked text frame holding an indented object with "type" and "data".
 */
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
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace http_request_processor_impl {

QString JsonEventType::name() const
{
    // Every enumerator returns its own name; only a value outside the enum is logged and falls
    // back to its number.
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

QByteArray JsonEvent::toJsonText() const
{
    const QJsonObject object{{QStringLiteral("type"), m_type.name()}, {QStringLiteral("data"), m_data}};
    // The indented text is what the client receives as the frame's payload.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray webSocketTextFrame(const QByteArray& utf8Text)
{
    // The length form depends on the payload size. 100 bytes gives 0x81 0x64. 300 bytes gives
    // 0x81, 126, 0x01, 0x2C. 70000 bytes gives 0x81, 127 and the eight big-endian bytes 00 00 00
    // 00 00 01 11 70.
    const quint64 length = quint64(utf8Text.size());
    QByteArray frame;
    // Ten bytes cover the largest header: two bytes plus an eight-byte length.
    frame.reserve(utf8Text.size() + 10);
    frame.append(char(0x81)); // final fragment, text
    // The mask bit is never set: frames from the server go unmasked.
    if (length <= 125) {
        frame.append(char(length));
    } else if (length <= 0xffff) {
        frame.append(char(126));
        frame.append(char(length >> 8));
        frame.append(char(length & 0xff));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xff));
    }
    frame.append(utf8Text);
    return frame;
}

JsonEventCache::JsonEventCache(Engine* engine) : m_engine(engine) {}

bool JsonEventCache::isMember(qint64 roomId, qint64 userId)
{
    // A room's member ids are read from the engine once per cache.
    auto it = m_memberIds.find(roomId);
    if (it == m_memberIds.end())
        it = m_memberIds.insert(roomId, m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(roomId));
    // std::binary_search requires the member ids to be in ascending order.
    return std::binary_search(it->cbegin(), it->cend(), userId);
}

TextMessage JsonEventCache::textMessage(qint64 textMessageId)
{
    auto it = m_textMessages.find(textMessageId);
    // Whatever the engine returns, a null message included, is kept, so a repeat lookup in this
    // cache does not query the engine again.
    if (it == m_textMessages.end())
        it = m_textMessages.insert(textMessageId, m_engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId));
    return *it;
}

QJsonObject JsonEventCache::textMessageForm(const TextMessage& textMessage)
{
    // A message's form is built once per cache. It carries the attachments and comment count found
    // at that first request, and later requests get that same form.
    auto it = m_textMessageForms.find(textMessage.textMessageId());
    if (it != m_textMessageForms.end())
        return *it;
    const AttachmentSet attachments = m_engine->attachmentEngine()->getAttachmentsByTextMessageId(textMessage.textMessageId());
    // The comment count is the number of discussion messages listed under this message.
    const int commentCount =
        int(m_engine->textMessageEngine()->getDiscussionTextMessageIds(textMessage.textMessageId()).size());
    return *m_textMessageForms.insert(textMessage.textMessageId(),
                                      textMessageToJson(textMessage, attachments.attachments(), commentCount));
}

Room JsonEventCache::room(qint64 roomId)
{
    auto it = m_rooms.find(roomId);
    if (it == m_rooms.end())
        it = m_rooms.insert(roomId, m_engine->roomEngine()->getRoomByRoomId(roomId));
    return *it;
}

QByteArray JsonEventCache::frame(const JsonEventKey& key, const std::function<JsonEvent()>& make)
{
    auto it = m_frames.find(key);
    // make runs only when no frame has this key yet, so an event that gives several users
    // identical bytes is built and framed once.
    if (it == m_frames.end())
        it = m_frames.insert(key, webSocketTextFrame(make().toJsonText()));
    return *it;
}

JsonEventFrames JsonEventCache::userFrames(qint64 userId, const std::function<JsonEventFrames()>& build)
{
    auto it = m_framesByUserId.find(userId);
    // build runs at most once per user id in a cache; later calls get the same frames.
    if (it == m_framesByUserId.end())
        it = m_framesByUserId.insert(userId, build());
    return *it;
}

namespace {

QJsonObject messagesData(const QJsonArray& messages)
{
    return QJsonObject{{QStringLiteral("messages"), messages}};
}

} // namespace

// One build: the user's notifications for one engine event, in order.
class JsonEventBuilder::Pass {
public:
    // Most events concern one message in one room.
    using TextMessages = QVarLengthArray<TextMessage, 4>;
    using RoomIds = QVarLengthArray<qint64, 4>;

    Pass(Engine* engine, qint64 userId, JsonEventCache* cache) : m_engine(engine), m_userId(userId), m_cache(cache) {}

    bool isMember(qint64 roomId) const { return m_cache->isMember(roomId, m_userId); }

    // Null when the message is gone or outside the user's rooms.
    TextMessage visibleTextMessage(qint64 textMessageId) const
    {
        const TextMessage textMessage = m_cache->textMessage(textMessageId);
        // The caller skips a null result: the message is missing or lies in a room the user is not
        // a member of.
        return textMessage.isNull() || !isMember(textMessage.roomId()) ? TextMessage() : textMessage;
    }

    // A notification of messages, all of them forms from the cache.
    void appendMessages(JsonEventType type, const TextMessages& textMessages)
    {
        if (textMessages.isEmpty())
            return;
        // The key is the type plus the message ids in order, e.g. TextMessagesUpdated with [3, 7].
        // Another pass with the same list reuses the frame.
        JsonEventKey key{type, {}, QString()};
        for (const TextMessage& textMessage : textMessages)
            key.m_numbers.append(textMessage.textMessageId());
        m_frames.append(m_cache->frame(key, [&] {
            QJsonArray messages;
            for (const TextMessage& textMessage : textMessages)
                messages.append(m_cache->textMessageForm(textMessage));
            return JsonEvent{type, messagesData(messages)};
        }));
    }

    // The room as this user sees it: its display name for the user and the
    // user's unread count in it.
    void appendRoom(JsonEventType type, qint64 roomId, const UnreadTextMessagesSummary& summary)
    {
        // The display name and unread count can differ per user, so both go into the key; two
        // users with equal name and count share one frame.
        const QString displayName = RoomsDisplayNamesWatcher::instance(m_engine)->roomDisplayName(roomId, m_userId);
        const int unreadCount = summary.unreadCountInRoom(roomId);
        m_frames.append(m_cache->frame(JsonEventKey{type, {roomId, unreadCount}, displayName}, [&] {
            // The room itself comes from the cache and is read from the engine once per room.
            return JsonEvent{type, QJsonObject{{QStringLiteral("room"), roomToJson(m_cache->room(roomId), displayName, unreadCount)}}};
        }));
    }

    void appendRoomById(JsonEventType type, qint64 roomId) { appendRoom(type, roomId, unreadSummary()); }

    // The unread summary is read once per batch, not once per room.
    void appendRoomUpdates(const RoomIds& roomIds)
    {
        if (roomIds.isEmpty())
            return;
        const UnreadTextMessagesSummary summary = unreadSummary();
        for (qint64 roomId : roomIds)
            appendRoom(JsonEventType::RoomUpdated, roomId, summary);
    }

    void append(JsonEventType type, std::initializer_list<qint64> numbers, const std::function<QJsonObject()>& makeData)
    {
        // The type and numbers must identify the data, because makeData runs only on a cache miss.
        m_frames.append(m_cache->frame(JsonEventKey{type, numbers, QString()}, [&] { return JsonEvent{type, makeData()}; }));
    }

    // Moves the frames out; the pass is not used after this.
    JsonEventFrames takeFrames() { return std::move(m_frames); }

private:
    UnreadTextMessagesSummary unreadSummary() const
    {
        return m_engine->textMessageEngine()->getUnreadTextMessagesSummary(m_userId);
    }

    Engine* m_engine;
    qint64 m_userId;
    JsonEventCache* m_cache;
    JsonEventFrames m_frames;
};

JsonEventBuilder::JsonEventBuilder(UserSession* userSession)
    : m_engine(userSession->server()->engine()), m_userId(userSession->userId())
{
}

JsonEventFrames JsonEventBuilder::build(const EngineEvent& engineEvent, JsonEventCache* cache) const
{
    // Counts every build made against this cache, hits or not.
    ++cache->m_builds;
    Pass pass(m_engine, m_userId, cache);
    switch (engineEvent.type().value()) {
    case EngineEvent::Type::RoomCreated: {
        const qint64 roomId = static_cast<const RoomCreatedEngineEvent&>(engineEvent).roomId();
        // Only a member of the new room hears of it.
        if (pass.isMember(roomId))
            pass.appendRoomById(JsonEventType::RoomCreated, roomId);
        break;
    }
    case EngineEvent::Type::RoomUpdated: {
        const qint64 roomId = static_cast<const RoomUpdatedEngineEvent&>(engineEvent).roomId();
        if (pass.isMember(roomId))
            pass.appendRoomById(JsonEventType::RoomUpdated, roomId);
        break;
    }
    case EngineEvent::Type::RoomDeleted: {
        // The memberships are gone by now: the engine names the users that
        // belonged to the room.
        const auto& deleted = static_cast<const RoomDeletedEngineEvent&>(engineEvent);
        if (deleted.usersToNotify().contains(m_userId)) {
            pass.append(JsonEventType::RoomDeleted, {deleted.roomId()},
                        [&] { return QJsonObject{{QStringLiteral("roomId"), deleted.roomId()}}; });
        }
        break;
    }
    case EngineEvent::Type::TextMessagesCreated:
    case EngineEvent::Type::TextMessagesUpdated: {
        const bool isCreated = engineEvent.type() == EngineEvent::Type::TextMessagesCreated;
        const TextMessageSet& textMessages =
            isCreated ? static_cast<const TextMessagesCreatedEngineEvent&>(engineEvent).textMessages()
                      : static_cast<const TextMessagesUpdatedEngineEvent&>(engineEvent).textMessages();
        Pass::TextMessages created;
        // Example: a created reply 7 to visible message 3 in room 5 yields created [7], updated
        // [3] and room ids [5].
        Pass::TextMessages updated;
        Pass::RoomIds roomIds;
        for (const TextMessage& textMessage : textMessages.textMessages()) {
            // Messages in rooms the user is not a member of are left out entirely.
            if (!pass.isMember(textMessage.roomId()))
                continue;
            (isCreated ? created : updated).append(textMessage);
            // A new reply changes its parent's comment count, so a visible parent is sent again as
            // updated.
            if (isCreated && textMessage.parentTextMessageId() != 0) {
                const TextMessage parent = pass.visibleTextMessage(textMessage.parentTextMessageId());
                if (!parent.isNull())
                    updated.append(parent);
            }
            // Each room only once, in the order of its first message.
            if (!roomIds.contains(textMessage.roomId()))
                roomIds.append(textMessage.roomId());
        }
        // The order is fixed: created, then updated, then room updates; an empty list adds no
        // frame.
        pass.appendMessages(JsonEventType::TextMessagesCreated, created);
        pass.appendMessages(JsonEventType::TextMessagesUpdated, updated);
        pass.appendRoomUpdates(roomIds);
        break;
    }
    case EngineEvent::Type::TextMessageDeleted: {
        const TextMessage& deleted = static_cast<const TextMessageDeletedEngineEvent&>(engineEvent).deletedTextMessage();
        // A user who is not a member of the message's room gets no frames for the deletion.
        if (!pass.isMember(deleted.roomId()))
            break;
        pass.append(JsonEventType::TextMessageDeleted, {deleted.textMessageId()}, [&] {
            return QJsonObject{{QStringLiteral("roomId"), deleted.roomId()},
                               {QStringLiteral("messageId"), deleted.textMessageId()},
                               {QStringLiteral("parentMessageId"), deleted.parentTextMessageId()}};
        });
        // Deleting a reply changes its parent's comment count, so a visible parent is sent as
        // updated.
        if (deleted.parentTextMessageId() != 0) {
            const TextMessage parent = pass.visibleTextMessage(deleted.parentTextMessageId());
            if (!parent.isNull())
                pass.appendMessages(JsonEventType::TextMessagesUpdated, {parent});
        }
        // The room goes out again with this user's display name and unread count.
        pass.appendRoomById(JsonEventType::RoomUpdated, deleted.roomId());
        break;
    }
    case EngineEvent::Type::AttachmentUpdated: {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(engineEvent).attachment();
        // Only an attachment that reached ready-for-download, in a room the user belongs to, leads
        // to a notification.
        if (!(attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient)
            || !pass.isMember(attachment.roomId()))
            break;
        const TextMessage message = pass.visibleTextMessage(attachment.textMessageId());
        // The message's form is sent as updated; it comes from the cache, so it is built at most
        // once per cache.
        if (!message.isNull())
            pass.appendMessages(JsonEventType::TextMessagesUpdated, {message});
        break;
    }
    // Other engine event types give no frames.
    default:
        break;
    }
    return pass.takeFrames();
}

} // namespace http_request_processor_impl
