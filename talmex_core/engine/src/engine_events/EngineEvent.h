#pragma once

#include <QString>

// The record of one change that an entity engine has just written. It is
// built on the writer's stack and passed by reference to every consumer of
// Engine::engineEvent; a consumer tests type(), casts to the subclass of that
// type and copies what it needs before its slot returns.
class EngineEvent {
public:
    class Type {
    public:
        enum Value : qint32 {
            UserCreated = 0,
            UserUpdated = 1,
            UserDeleted = 2,
            UserPictureCreated = 3, // named, never emitted
            UserPictureChanged = 4,
            UserPictureDeleted = 5,
            RoomCreated = 6,
            RoomUpdated = 7,
            RoomDeleted = 8,
            ChatHistoryCleared = 9,
            UserToRoomRelationCreated = 10,
            UserToRoomRelationUpdated = 11,
            UserToRoomRelationDeleted = 12,
            TextMessagesCreated = 13,
            TextMessagesUpdated = 14,
            TextMessageDeleted = 15,
            AttachmentCreated = 16,
            AttachmentUpdated = 17,
            AttachmentDeleted = 18,
            AttachmentUploadTaskCreated = 19,
            AttachmentUploadTaskUpdated = 20,
            AttachmentUploadTaskDeleted = 21,
            AttachmentDownloadTaskCreated = 22,
            AttachmentDownloadTaskUpdated = 23,
            AttachmentDownloadTaskDeleted = 24,
            LocalDataItemCreated = 25,
            LocalDataItemUpdated = 26, // named, never emitted
            LocalDataItemDeleted = 27,
            ServerPropertyChanged = 28,
            TextMessagesMarkedAsRead = 29,
        };

        constexpr Type(Value value = UserCreated) : m_value(value) {}
        // An unknown number is logged at critical level and gives UserCreated.
        static Type fromInt(int intValue);

        constexpr Value value() const { return m_value; }
        // The event class's name; a value outside the enumeration is logged
        // and printed as its number.
        QString name() const;

        friend constexpr bool operator==(Type a, Type b) { return a.m_value == b.m_value; }

    private:
        Value m_value;
    };

    virtual ~EngineEvent() = default;

    Type type() const { return m_type; }
    // The type's name followed by "[]"; subclasses with a payload worth
    // printing override it.
    virtual QString toString() const;

protected:
    explicit EngineEvent(Type type) : m_type(type) {}
    EngineEvent(const EngineEvent&) = default;
    EngineEvent& operator=(const EngineEvent&) = default;

private:
    Type m_type;
};
