#pragma once

#include "room/Room.h"
#include "text_message/TextMessage.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <functional>

class EngineEvent;
class Engine;
class UnreadTextMessagesSummary;
class UserSession;

namespace http_request_processor_impl {

// The kinds of change notification a web client gets on its event stream.
class JsonEventType {
public:
    enum Value : int {
        TextMessagesCreated = 0,
        TextMessagesUpdated = 1,
        TextMessageDeleted = 2,
        RoomCreated = 3,
        RoomUpdated = 4,
        RoomDeleted = 5,
    };

    constexpr JsonEventType(Value value = TextMessagesCreated) : m_value(value) {}
    static JsonEventType fromInt(int intValue) { return JsonEventType(Value(intValue)); }

    constexpr Value value() const { return m_value; }
    // A value outside the enumeration is logged and named by its number.
    QString name() const;

private:
    Value m_value;
};

// One notification: its type and its "data" object.
struct JsonEvent {
    JsonEventType m_type;
    QJsonObject m_data;

    // The wire text: {"type": <name>, "data": <data>}, indented, in UTF-8.
    QByteArray toJsonText() const;
};

// One WebSocket frame from the server (final, unmasked) carrying the text as
// a whole text message.
QByteArray webSocketTextFrame(const QByteArray& utf8Text);

// One user's notifications of one engine event, in sending order: rarely
// more than three, kept without an allocation of their own.
using JsonEventFrames = QVarLengthArray<QByteArray, 3>;

// What makes one notification's text within one engine event: its type, the
// numbers it is built from (ids, counts) and at most one free text (a room's
// display name).
struct JsonEventKey {
    JsonEventType m_type;
    QVarLengthArray<qint64, 4> m_numbers;
    QString m_text;

    bool operator==(const JsonEventKey& other) const
    {
        return m_type.value() == other.m_type.value() && m_numbers == other.m_numbers && m_text == other.m_text;
    }
};

inline size_t qHash(const JsonEventKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.m_type.value()), qHashRange(key.m_numbers.cbegin(), key.m_numbers.cend()), key.m_text);
}

// What one engine event gives the event streams, shared by all of them
// while that event is dispatched (the engine does not change meanwhile): the
// room members, messages, message forms and rooms are read from the engine
// once per event, each distinct notification is written once, its text
// then going unchanged to every stream that gets it, and each user's
// notifications are built once, however many streams the user has open.
class JsonEventCache {
public:
    explicit JsonEventCache(Engine* engine);

    Engine* engine() const { return m_engine; }
    bool isMember(qint64 roomId, qint64 userId);
    // Null when the message is gone.
    TextMessage textMessage(qint64 textMessageId);
    // The form of the message with its ready attachments and comment count,
    // the same for every member of its room.
    QJsonObject textMessageForm(const TextMessage& textMessage);
    Room room(qint64 roomId);
    // The notification the key names as a WebSocket frame: made, written and
    // framed the first time the key is asked for during this event.
    QByteArray frame(const JsonEventKey& key, const std::function<JsonEvent()>& make);
    // The user's notifications of this event: built the first time the user
    // is asked for, then the same frames for each further stream.
    JsonEventFrames userFrames(qint64 userId, const std::function<JsonEventFrames()>& build);
    // How many users' notifications were built with this cache so far.
    int builds() const { return m_builds; }

private:
    friend class JsonEventBuilder;

    Engine* m_engine;
    QHash<qint64, QList<qint64>> m_memberIds;
    QHash<qint64, TextMessage> m_textMessages;
    QHash<qint64, QJsonObject> m_textMessageForms;
    QHash<qint64, Room> m_rooms;
    QHash<JsonEventKey, QByteArray> m_frames;
    QHash<qint64, JsonEventFrames> m_framesByUserId;
    int m_builds = 0;
};

// Turns the engine's changes into the notifications one user may see: only
// rooms the user is a member of (as left by the change) are reported, and a
// deleted room to the users the engine names for it. What the notifications
// hold comes from the event's cache; only the user's display names of rooms
// and unread counts are the user's own.
class JsonEventBuilder {
public:
    explicit JsonEventBuilder(UserSession* userSession);

    qint64 userId() const { return m_userId; }

    // The user's notifications as WebSocket frames, in sending order.
    JsonEventFrames build(const EngineEvent& engineEvent, JsonEventCache* cache) const;

private:
    class Pass;

    Engine* m_engine;
    qint64 m_userId;
};

} // namespace http_request_processor_impl
