/*
 * Maps each EngineEvent type to the name of its event class through one table that both fromInt
 * and name() use, and builds the default toString from that name.
 */
#include "engine_events/EngineEvent.h"

#include "enums/EnumTable.h"

namespace {

using V = EngineEvent::Type::Value;

// Each Value needs an entry here, which pairs it with its event class's name for name() and for
// every printed event.
constexpr EnumEntry<V> kEntries[] = {
    {V::UserCreated, "UserCreatedEngineEvent"},
    {V::UserUpdated, "UserUpdatedEngineEvent"},
    {V::UserDeleted, "UserDeletedEngineEvent"},
    {V::UserPictureCreated, "UserPictureCreatedEngineEvent"},
    {V::UserPictureChanged, "UserPictureChangedEngineEvent"},
    {V::UserPictureDeleted, "UserPictureDeletedEngineEvent"},
    {V::RoomCreated, "RoomCreatedEngineEvent"},
    {V::RoomUpdated, "RoomUpdatedEngineEvent"},
    {V::RoomDeleted, "RoomDeletedEngineEvent"},
    {V::ChatHistoryCleared, "ChatHistoryClearedEngineEvent"},
    {V::UserToRoomRelationCreated, "UserToRoomRelationCreatedEngineEvent"},
    {V::UserToRoomRelationUpdated, "UserToRoomRelationUpdatedEngineEvent"},
    {V::UserToRoomRelationDeleted, "UserToRoomRelationDeletedEngineEvent"},
    {V::TextMessagesCreated, "TextMessagesCreatedEngineEvent"},
    {V::TextMessagesUpdated, "TextMessagesUpdatedEngineEvent"},
    {V::TextMessageDeleted, "TextMessageDeletedEngineEvent"},
    {V::AttachmentCreated, "AttachmentCreatedEngineEvent"},
    {V::AttachmentUpdated, "AttachmentUpdatedEngineEvent"},
    {V::AttachmentDeleted, "AttachmentDeletedEngineEvent"},
    {V::AttachmentUploadTaskCreated, "AttachmentUploadTaskCreatedEngineEvent"},
    {V::AttachmentUploadTaskUpdated, "AttachmentUploadTaskUpdatedEngineEvent"},
    {V::AttachmentUploadTaskDeleted, "AttachmentUploadTaskDeletedEngineEvent"},
    {V::AttachmentDownloadTaskCreated, "AttachmentDownloadTaskCreatedEngineEvent"},
    {V::AttachmentDownloadTaskUpdated, "AttachmentDownloadTaskUpdatedEngineEvent"},
    {V::AttachmentDownloadTaskDeleted, "AttachmentDownloadTaskDeletedEngineEvent"},
    {V::LocalDataItemCreated, "LocalDataItemCreatedEngineEvent"},
    {V::LocalDataItemUpdated, "LocalDataItemUpdatedEngineEvent"},
    {V::LocalDataItemDeleted, "LocalDataItemDeletedEngineEvent"},
    {V::ServerPropertyChanged, "ServerPropertyChangedEngineEvent"},
    {V::TextMessagesMarkedAsRead, "TextMessagesMarkedAsReadEngineEvent"},
};

// UserCreated is the fallback for a number that matches no entry. For example, fromInt(15) gives
// TextMessageDeleted, while fromInt(99) gives UserCreated.
constexpr EnumRules<V> kRules{kEntries, V::UserCreated, "Unexpected value:"};

} // namespace

EngineEvent::Type EngineEvent::Type::fromInt(int intValue)
{
    // Wraps the looked-up Value back into a Type.
    return Type(enumFromInt(kRules, intValue));
}

QString EngineEvent::Type::name() const
{
    // Looks m_value up in the same table that fromInt uses.
    return enumName(kRules, m_value);
}

// An event without an override prints just its name; an AttachmentCreated event, for example,
// prints AttachmentCreatedEngineEvent[].
QString EngineEvent::toString() const
{
    return m_type.name() + QStringLiteral("[]");
}
