#pragma once

#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "handlers/HandlerScope.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace storage_impl {
class StorageImpl;
}

namespace handler_test {

// The server object as the attachment file store sees it: the engine, the
// attachments folder and the room fan-out, which records what it was asked
// to send.
class FileStorageHost : public QObject, public AttachmentFileStorageHost {
public:
    FileStorageHost(Engine* engine, const QString& attachmentsDir) : m_engine(engine), m_attachmentsDir(attachmentsDir)
    {
    }

    QString attachmentsDir() const override { return m_attachmentsDir; }
    Engine* engine() const override { return m_engine; }
    void sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message) override;

    QStringList m_sentToRooms;

private:
    Engine* m_engine;
    QString m_attachmentsDir;
};

// An engine on a real SQLite storage in a temporary folder with the
// attachment file store of a stand-in server, helpers that put users, rooms,
// messages and attachments in place, and the names of the engine events the
// handlers caused.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What a handler of this requester works with.
    network_message_processor_impl::HandlerScope scope(qint64 requesterUserId) const;

    void addUser(qint64 userId, bool isAdmin = false);
    // Users made by the handlers under test draw their ids from the engine:
    // these start above the ids the tests give their own users (below 100).
    void skipFixtureUserIds();
    void addRoom(qint64 roomId, RoomType roomType, const QList<qint64>& memberIds,
                 const QList<qint64>& moderatorIds = {});
    TextMessage addTextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId = 0,
                               const QString& text = QStringLiteral("text"));
    Attachment addAttachment(qint64 attachmentId, qint64 textMessageId, AttachmentState state,
                             qint64 fileSize = 10, const QByteArray& fileChecksum = QByteArray());

    // The event type names recorded since the last call.
    QStringList takeEvents();

    Engine* m_engine = nullptr;
    FileStorageHost* m_host = nullptr;
    AttachmentFileStorage* m_fileStorage = nullptr;

private:
    QTemporaryDir m_dir;
    storage_impl::StorageImpl* m_storage = nullptr;
    QStringList m_events;
};

} // namespace handler_test
