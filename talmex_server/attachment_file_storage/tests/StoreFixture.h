#pragma once

#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "engine/Engine.h"
#include "messages/AppendAttachmentChunkError.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class AttachmentFileStorage;

namespace attachment_file_storage_impl {
class AttachmentFileStorageImpl;
class AttachmentUploadProgressEventSender;
} // namespace attachment_file_storage_impl

// Stands in for the server object: a real engine on SQLite in a temporary
// folder, the attachments folder inside it, and every message sent to a
// room's clients written down as "room R: attachment A done N".
class FakeStoreServer : public QObject, public AttachmentFileStorageHost {
public:
    FakeStoreServer(const QString& attachmentsDir, Engine* engine) : m_attachmentsDir(attachmentsDir), m_engine(engine)
    {
    }

    QString attachmentsDir() const override { return m_attachmentsDir; }
    Engine* engine() const override { return m_engine; }
    void sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message) override;

    QString m_attachmentsDir;
    Engine* m_engine;
    QStringList m_sent;
};

class StoreFixture : public ::testing::Test {
protected:
    static constexpr qint64 kRoomId = 7;
    static constexpr qint64 kTextMessageId = 70;

    void SetUp() override;
    void TearDown() override;

    // An attachment of the fixture's room waiting for its upload, declaring
    // the SHA-1 of content (or checksum when given) and content's size.
    Attachment addUploadingAttachment(qint64 attachmentId, const QByteArray& content,
                                      const QByteArray& checksum = QByteArray());
    // Names, so that a failure prints readably.
    QString stateOf(qint64 attachmentId) const;
    static QString nameOf(AttachmentState::Value state) { return AttachmentState(state).name(); }
    QString append(qint64 attachmentId, qint64 offset, const QByteArray& data, qint64 fileSize);
    static QString nameOf(AppendAttachmentChunkError::Value error) { return AppendAttachmentChunkError(error).name(); }
    // Pumps the event loop until the attachment leaves verification.
    bool waitForVerdict(qint64 attachmentId);
    // Pumps the event loop until the pass's writes are committed.
    bool waitForCommit();

    QByteArray fileContent(qint64 attachmentId) const;
    attachment_file_storage_impl::AttachmentUploadProgressEventSender* progressSender() const;

    QTemporaryDir m_dir;
    QString m_attachmentsDir;
    Engine* m_engine = nullptr;
    FakeStoreServer* m_server = nullptr;
    attachment_file_storage_impl::AttachmentFileStorageImpl* m_storage = nullptr;
};
