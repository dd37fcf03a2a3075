/*
 * Implements the test fixture. SetUp opens a SQLite storage in a fresh temporary directory, puts a
 * storage cache in front of it when m_throughStorageCache was set beforehand, builds the engine on
 * whichever of the two is chosen, and connects Engine::engineEvent to a lambda that appends
 * describe()'s one-line text for each event to m_events. Tests read and reset those lines with
 * takeEvents(). The add* helpers create users, rooms, messages and attachments through the engine
 * and then clear m_events, so the lines left over come only from what the test itself does
 * afterwards.
 */
#include "EngineFixture.h"

#include "attachment/AttachmentSet.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/AttachmentCreatedEngineEvent.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/AttachmentTaskEngineEvents.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "engine_events/CascadeDeletionEngineEvent.h"
#include "engine_events/TextMessageDeletedEngineEvent.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_events/TextMessagesMarkedAsReadEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "engine_events/UserCreatedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"
#include "engine_impl/EngineImpl.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessageSet.h"

namespace {

// Renders the ids in the set's iteration order, e.g. messages 3 and 5 give "{3,5}"; an empty set
// gives "{}".
QString ids(const TextMessageSet& textMessages)
{
    QStringList parts;
    for (const TextMessage& textMessage : textMessages)
        parts.append(QString::number(textMessage.textMessageId()));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Same "{a,b}" form for plain id lists, used for the deleted attachment ids of cascade deletions.
QString joined(const QList<qint64>& values)
{
    QStringList parts;
    for (qint64 value : values)
        parts.append(QString::number(value));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

void EngineFixture::SetUp()
{
    // A fatal failure here stops SetUp, and gtest then does not run the test body.
    ASSERT_TRUE(m_dir.isValid());
    // The database file lies inside the per-test temporary directory, so every test starts on an
    // empty database.
    m_storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
    if (m_throughStorageCache) {
        // In this branch the engine reaches storage only through the cache.
        m_storageCache = newStorageCacheImpl(m_storage);
        m_engine = new engine_impl::EngineImpl(m_storageCache, nullptr);
    } else {
        m_engine = new engine_impl::EngineImpl(m_storage, nullptr);
    }
    // The engine is the context object, so the connection ends when the engine is destroyed. When
    // the event is emitted on the engine's own thread the lambda runs immediately, so the line is
    // already recorded when the engine call returns.
    QObject::connect(m_engine, &Engine::engineEvent, m_engine,
                     [this](const EngineEvent& event) { m_events.append(describe(event)); });
}

void EngineFixture::TearDown()
{
    delete m_engine;
}

// Picks one key per event type: the single id for user, message and attachment events, id sets for
// created or updated messages, and toString() for everything else. The static_casts rely on each
// type value belonging to exactly that event class. Example: deleting message 7 yields
// "TextMessageDeletedEngineEvent 7".
QString EngineFixture::describe(const EngineEvent& event)
{
    using T = EngineEvent::Type;
    const QString name = event.type().name();
    switch (event.type().value()) {
    case T::UserCreated:
        return name + QLatin1Char(' ') + QString::number(static_cast<const UserCreatedEngineEvent&>(event).userId());
    case T::UserUpdated:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const UserUpdatedEngineEvent&>(event).user().userId());
    case T::TextMessagesCreated: {
        const auto& e = static_cast<const TextMessagesCreatedEngineEvent&>(event);
        // Appends " new" or " merged" according to isNewlyCreated(), e.g.
        // "TextMessagesCreatedEngineEvent {4} new".
        return name + QLatin1Char(' ') + ids(e.textMessages()) + (e.isNewlyCreated() ? " new" : " merged");
    }
    case T::TextMessagesUpdated: {
        const auto& e = static_cast<const TextMessagesUpdatedEngineEvent&>(event);
        // The new ids come first, then the old ones, e.g. "{4} {4}" for one updated message.
        return name + QLatin1Char(' ') + ids(e.textMessages()) + QLatin1Char(' ') + ids(e.oldTextMessages());
    }
    case T::TextMessageDeleted:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const TextMessageDeletedEngineEvent&>(event).deletedTextMessage().textMessageId());
    case T::AttachmentCreated:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const AttachmentCreatedEngineEvent&>(event).attachment().attachmentId());
    case T::AttachmentUpdated:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const AttachmentUpdatedEngineEvent&>(event).attachment().attachmentId());
    case T::AttachmentDeleted:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId());
    case T::AttachmentUploadTaskDeleted:
        return name + QLatin1Char(' ')
            + QString::number(
                   static_cast<const AttachmentUploadTaskDeletedEngineEvent&>(event).deletedTask().attachmentId());
    case T::AttachmentDownloadTaskDeleted:
        return name + QLatin1Char(' ')
            + QString::number(
                   static_cast<const AttachmentDownloadTaskDeletedEngineEvent&>(event).deletedTask().attachmentId());
    case T::UserDeleted:
    case T::RoomDeleted:
    case T::ChatHistoryCleared: {
        // All three types are read through CascadeDeletionEngineEvent. Their full toString() is
        // kept and the deleted attachment ids are appended, which toString() alone shows only as a
        // count. Example: RoomDeletedEngineEvent(8, {1, 2}, {3, 7}) ends in " {1,2}".
        const auto& e = static_cast<const CascadeDeletionEngineEvent&>(event);
        return event.toString() + QLatin1Char(' ') + joined(e.deletedAttachmentIds());
    }
    default:
        // Any other type is described only by its own toString().
        return event.toString();
    }
}

QStringList EngineFixture::takeEvents()
{
    QStringList events;
    // The swap hands out the collected lines and leaves m_events empty in one step, so each line
    // is returned once.
    events.swap(m_events);
    return events;
}

User EngineFixture::addUser(qint64 userId, bool isAdmin)
{
    // The user name is derived from the id, e.g. addUser(3) creates "user3"; the tests below rely
    // on this for display names and mentions.
    const User user(userId, QStringLiteral("user%1").arg(userId), QString(), UserStatus::Active, isAdmin,
                    UserProperties(), 1, 1);
    m_engine->userEngine()->createUser(user);
    // The creation events are dropped so tests see only what follows.
    m_events.clear();
    return user;
}

Room EngineFixture::addPublicRoom(qint64 roomId, const QList<qint64>& memberIds)
{
    // The room name is "room" plus the id, e.g. "room10". One membership relation is created per
    // listed user.
    const Room room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 1, 1);
    QList<UserToRoomRelation> relations;
    for (qint64 userId : memberIds)
        relations.append(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    m_engine->roomEngine()->createRoom(room, UserToRoomRelationSet(relations));
    m_events.clear();
    return room;
}

TextMessage EngineFixture::addTextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId,
                                          qint64 createdUtcMillis)
{
    // The body is "text" plus the id, and the created and modified times are both set to
    // createdUtcMillis.
    const TextMessage textMessage(textMessageId, userId, roomId, parentId, TextMessageType::Regular,
                                  TextMarkupType::TextPlain, QStringLiteral("text %1").arg(textMessageId),
                                  TextMessageProperties(), createdUtcMillis, createdUtcMillis);
    m_engine->textMessageEngine()->createTextMessage(textMessage);
    m_events.clear();
    return textMessage;
}

Attachment EngineFixture::addAttachment(qint64 attachmentId, const TextMessage& textMessage)
{
    // The attachment is tied to the given message and to that message's room, and starts in
    // AttachmentState::Initial.
    const Attachment attachment(attachmentId, textMessage.textMessageId(), textMessage.roomId(),
                                AttachmentState::Initial, QStringLiteral("file%1.txt").arg(attachmentId), 10,
                                QByteArray(), AttachmentProperties(), 1, 1);
    m_engine->attachmentEngine()->createAttachment(attachment);
    m_events.clear();
    return attachment;
}
