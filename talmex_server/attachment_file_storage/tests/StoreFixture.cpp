/*
 * Sets up the attachment file store's tests: a real engine on a SQLite file in a temporary folder,
 * holding user 1, public room kRoomId with user 1 as member, and text message kTextMessageId, plus
 * a fake host that records each message meant for a room's clients as a line of text. The store is
 * fetched for that host once the rows exist. The helpers create uploading attachments, append
 * chunks and read back states, file contents and sent events as strings, so failures print
 * readably. They also pump the event loop for verification and commits, which finish later. SetUp
 * must succeed before any helper is used.
 */
#include "StoreFixture.h"

#include "TestUtil.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "attachment_file_storage_impl/AttachmentUploadProgressEventSender.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/ChangeEventMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QCryptographicHash>
#include <QFile>

void FakeStoreServer::sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message)
{
    // Any other message type is recorded as "unexpected" rather than dropped, so a test comparing
    // m_sent fails on it.
    if (message.type() != client_server_protocol::NetworkMessageType::AttachmentUploadProgressEvent) {
        m_sent.append(QStringLiteral("room %1: unexpected %2").arg(roomId).arg(message.toString()));
        return;
    }
    // The cast holds only because the type was checked just above.
    const auto& event = static_cast<const client_server_protocol::AttachmentUploadProgressEvent&>(message);
    m_sent.append(QStringLiteral("room %1: attachment %2 done %3")
                      .arg(roomId)
                      .arg(event.attachmentId())
                      .arg(event.numberOfBytesDone()));
}

void StoreFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_attachmentsDir = m_dir.filePath(QStringLiteral("attachments"));
    // The database file lives in the fresh temporary folder, so every test starts from an empty
    // database.
    auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
    m_engine = new engine_impl::EngineImpl(storage, nullptr);
    m_server = new FakeStoreServer(m_attachmentsDir, m_engine);

    // User 1 is the creator of the room and the message below and the room's only member.
    const User user(1, QStringLiteral("user1"), QString(), UserStatus::Active, false, UserProperties(), 1, 1);
    m_engine->userEngine()->createUser(user);
    const Room room(kRoomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1);
    m_engine->roomEngine()->createRoom(
        room, UserToRoomRelationSet({UserToRoomRelation(1, kRoomId, UserToRoomRelationProperties())}));
    const TextMessage textMessage(kTextMessageId, 1, kRoomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                  QStringLiteral("files"), TextMessageProperties(), 1000, 1000);
    m_engine->textMessageEngine()->createTextMessage(textMessage);

    // Fetched after the rows exist, so uploads of this room's message find their room and message.
    m_storage = attachment_file_storage_impl::AttachmentFileStorageImpl::instance(m_server);
    ASSERT_NE(m_storage, nullptr);
}

void StoreFixture::TearDown()
{
    // The server first: its store stops any hashing still running.
    delete m_server;
    delete m_engine;
}

Attachment StoreFixture::addUploadingAttachment(qint64 attachmentId, const QByteArray& content,
                                                const QByteArray& checksum)
{
    // A null checksum means the SHA-1 of content is declared, so verification passes. Any non-null
    // value is declared as given, for tests where verification should fail.
    const QByteArray declared =
        checksum.isNull() ? QCryptographicHash::hash(content, QCryptographicHash::Sha1) : checksum;
    const Attachment attachment(
        attachmentId, kTextMessageId, kRoomId, AttachmentState::UploadFromClientToServerInProgress,
        QStringLiteral("file%1.bin").arg(attachmentId), content.size(), declared, AttachmentProperties(), 1, 1);
    m_engine->attachmentEngine()->createAttachment(attachment);
    return attachment;
}

QString StoreFixture::stateOf(qint64 attachmentId) const
{
    const Attachment attachment = m_engine->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    // A missing attachment yields a marker instead of a state name, so an assertion prints what
    // went wrong.
    return attachment.isNull() ? QStringLiteral("<no attachment>") : attachment.attachmentState().name();
}

QString StoreFixture::append(qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize)
{
    return m_storage->appendChunk(attachmentId, offset, data, fileSize).name();
}

bool StoreFixture::waitForVerdict(qint64 attachmentId)
{
    // Any state other than verification ends the wait, including the "<no attachment>" marker.
    return test_support::waitUntil(
        [&] { return stateOf(attachmentId) != nameOf(AttachmentState::ChecksumVerificationOnServerSideInProgress); });
}

bool StoreFixture::waitForCommit()
{
    return test_support::waitUntil([&] { return !m_engine->hasUncommittedWrites(); });
}

QByteArray StoreFixture::fileContent(qint64 attachmentId) const
{
    QFile file(m_storage->filePath(attachmentId));
    // An unreadable or missing file gives a marker that no real upload content in these tests
    // equals.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<no file>");
    return file.readAll();
}

attachment_file_storage_impl::AttachmentUploadProgressEventSender* StoreFixture::progressSender() const
{
    // Asked anew on each call, so a test that deletes the sender gets a new one here.
    return attachment_file_storage_impl::AttachmentUploadProgressEventSender::instance(m_server);
}
