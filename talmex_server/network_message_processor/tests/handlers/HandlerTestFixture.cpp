/*
 * Builds the world a handler test runs in: an EngineImpl over a StorageImpl database file in a
 * temporary folder, and an attachment file store obtained for a host that records room fan-out as
 * text. SetUp creates storage, engine, host and store in that order, because each later step needs
 * the earlier object. The add helpers write through the engine's sub-engines and then clear the
 * recorded events. As a result, takeEvents shows only what the handler under test caused.
 */
#include "HandlerTestFixture.h"

#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_impl/EngineImpl.h"
#include "NetworkMessage.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

namespace handler_test {

void FileStorageHost::sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message)
{
    // Each send is recorded as the room id, a space and the message type's name, so room 12 gives
    // a string starting with "12 ". Tests compare plain strings instead of keeping messages.
    m_sentToRooms.append(QString::number(roomId) + QLatin1Char(' ') + message.type().name());
}

void HandlerTest::SetUp()
{
    // An ASSERT in SetUp aborts the test before anything is built on a folder that could not be
    // made.
    ASSERT_TRUE(m_dir.isValid());
    m_storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
    m_engine = new engine_impl::EngineImpl(m_storage, nullptr);
    // The engine is also the connection's context, so the lambda is disconnected when the engine
    // is deleted in TearDown. Each engine event is kept only as its type name.
    QObject::connect(m_engine, &Engine::engineEvent, m_engine,
                     [this](const EngineEvent& event) { m_events.append(event.type().name()); });
    m_host = new FileStorageHost(m_engine, m_dir.filePath(QStringLiteral("attachments")));
    // The store is asked for this host, so it writes into the host's attachments folder and fans
    // out through sendToClientsOfRoom above.
    m_fileStorage = AttachmentFileStorage::instance(m_host);
    ASSERT_NE(m_fileStorage, nullptr);
}

void HandlerTest::TearDown()
{
    // The host holds a raw pointer to the engine, so it is deleted first and never outlives it.
    delete m_host;
    delete m_engine;
}

network_message_processor_impl::HandlerScope HandlerTest::scope(qint64 requesterUserId) const
{
    return network_message_processor_impl::HandlerScope{m_engine, requesterUserId, m_fileStorage};
}

void HandlerTest::addUser(qint64 userId, bool isAdmin)
{
    // Created and modified times are both 1, and the name follows the id: user 7 is "user7".
    m_engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                            UserStatus::Active, isAdmin, UserProperties(), 1, 1));
    // Clearing here keeps the creation event out of the next takeEvents.
    m_events.clear();
}

void HandlerTest::skipFixtureUserIds()
{
    // Relies on each nextUserId call drawing an id. The empty loop keeps drawing until the engine
    // hands out 100 or more.
    while (m_engine->userEngine()->nextUserId() < 100) {
    }
}

void HandlerTest::addRoom(qint64 roomId, RoomType roomType, const QList<qint64>& memberIds,
                          const QList<qint64>& moderatorIds)
{
    QList<UserToRoomRelation> relations;
    for (qint64 userId : memberIds) {
        UserToRoomRelationProperties properties;
        // Only listed members get relations, so an id in moderatorIds that is not in memberIds is
        // ignored.
        properties.m_isModerator = moderatorIds.contains(userId);
        relations.append(UserToRoomRelation(userId, roomId, properties));
    }
    m_engine->roomEngine()->createRoom(
        Room(roomId, roomType, QStringLiteral("room%1").arg(roomId), RoomProperties(), 1, 1),
        UserToRoomRelationSet(relations));
    m_events.clear();
}

TextMessage HandlerTest::addTextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId,
                                        const QString& text)
{
    // Created and modified times are both 1000 plus the id, so message 5 is stamped 1005. Later
    // messages therefore have later times.
    const TextMessage textMessage(textMessageId, userId, roomId, parentId, TextMessageType::Regular,
                                  TextMarkupType::TextPlain, text, TextMessageProperties(), 1000 + textMessageId,
                                  1000 + textMessageId);
    m_engine->textMessageEngine()->createTextMessage(textMessage);
    m_events.clear();
    return textMessage;
}

Attachment HandlerTest::addAttachment(qint64 attachmentId, qint64 textMessageId, AttachmentState state,
                                      qint64 fileSize, const QByteArray& fileChecksum)
{
    // The attachment takes its room from the stored message, so the message must be added before
    // its attachments.
    const TextMessage textMessage = m_engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    const Attachment attachment(attachmentId, textMessageId, textMessage.roomId(), state,
                                QStringLiteral("file%1.txt").arg(attachmentId), fileSize, fileChecksum,
                                AttachmentProperties(), 1, 1);
    m_engine->attachmentEngine()->createAttachment(attachment);
    m_events.clear();
    return attachment;
}

QStringList HandlerTest::takeEvents()
{
    // Returns the recorded names and leaves the list empty for the next check.
    return std::exchange(m_events, {});
}

} // namespace handler_test
