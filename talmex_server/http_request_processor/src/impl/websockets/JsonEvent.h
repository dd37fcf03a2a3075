#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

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

    // The wire text: {"type": <name>, "data": <data>}, indented.
    QString toJsonText() const;
};

// Turns the engine's changes into the notifications one user may see: only
// rooms the user is a member of (as left by the change) are reported, and a
// deleted room to the users the engine names for it.
class JsonEventBuilder {
public:
    explicit JsonEventBuilder(UserSession* userSession);

    QList<JsonEvent> build(const EngineEvent& engineEvent) const;

private:
    bool isMember(qint64 roomId) const;
    // Empty when the message is gone or outside the user's rooms.
    QJsonObject textMessageFormById(qint64 textMessageId) const;
    QJsonObject roomForm(qint64 roomId, const UnreadTextMessagesSummary& summary) const;
    QJsonObject roomFormById(qint64 roomId) const;
    JsonEvent roomEvent(JsonEventType type, qint64 roomId) const;
    void appendRoomUpdates(const QList<qint64>& roomIds, QList<JsonEvent>* events) const;

    Engine* m_engine;
    qint64 m_userId;
};

} // namespace http_request_processor_impl
