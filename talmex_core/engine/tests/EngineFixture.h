#pragma once

#include "attachment/Attachment.h"
#include "engine/Engine.h"
#include "engine_events/EngineEvent.h"
#include "room/Room.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class StorageCache;

namespace storage_impl {
class StorageImpl;
}

// An engine on a real SQLite storage in a temporary directory, with a
// consumer on Engine::engineEvent that records every event as one line.
// With m_throughStorageCache set before SetUp, the engine works through the
// storage cache, as in the server.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "TypeName key" lines, in delivery order; see describe().
    static QString describe(const EngineEvent& event);

    QStringList takeEvents();

    User addUser(qint64 userId, bool isAdmin = false);
    // A public room with these members.
    Room addPublicRoom(qint64 roomId, const QList<qint64>& memberIds);
    TextMessage addTextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId = 0,
                               qint64 createdUtcMillis = 1000);
    Attachment addAttachment(qint64 attachmentId, const TextMessage& textMessage);

    QTemporaryDir m_dir;
    bool m_throughStorageCache = false;
    storage_impl::StorageImpl* m_storage = nullptr;
    StorageCache* m_storageCache = nullptr;
    Engine* m_engine = nullptr;
    QStringList m_events;
};
