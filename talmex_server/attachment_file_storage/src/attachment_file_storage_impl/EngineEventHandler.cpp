/*
 * Turns the engine's attachment events into file work on the store. A new attachment clears stale
 * files under its id, and deletions of attachments, rooms, chat histories and users remove files.
 * Deletions seen while writes are uncommitted wait in a list until the commit, and are discarded
 * if the commit fails.
 */
#include "attachment_file_storage_impl/EngineEventHandler.h"

#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "engine/Engine.h"
#include "engine_events/AttachmentCreatedEngineEvent.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/ChatHistoryClearedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"

#include <QDebug>

#include <utility>

namespace attachment_file_storage_impl {

EngineEventHandler::EngineEventHandler(AttachmentFileStorageImpl* storage) : QObject(storage), m_storage(storage)
{
    Engine* engine = storage->host()->engine();
    connect(engine, &Engine::engineEvent, this, &EngineEventHandler::onEngineEvent);
    connect(engine, &Engine::transactionCommitted, this, &EngineEventHandler::onTransactionCommitted);
    connect(engine, &Engine::transactionCommitFailed, this, &EngineEventHandler::onTransactionCommitFailed);
}

void EngineEventHandler::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEvent::Type::AttachmentCreated:
        // Files already present under a new attachment's id belong to an earlier attachment, so
        // they are cleared before the new upload can read or append to them.
        m_storage->removeStaleFiles(static_cast<const AttachmentCreatedEngineEvent&>(event).attachment().attachmentId());
        break;
    case EngineEvent::Type::UserDeleted:
        handle(static_cast<const UserDeletedEngineEvent&>(event));
        break;
    case EngineEvent::Type::RoomDeleted:
    case EngineEvent::Type::ChatHistoryCleared:
        // Both events carry the ids of every attachment that the cascade deleted.
        deleteFiles(static_cast<const CascadeDeletionEngineEvent&>(event).deletedAttachmentIds(), false);
        break;
    case EngineEvent::Type::AttachmentDeleted:
        deleteFiles({static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId()}, false);
        break;
    default:
        break;
    }
}

void EngineEventHandler::handle(const UserDeletedEngineEvent& event)
{
    // Only user deletions log each removed file.
    deleteFiles(event.deletedAttachmentIds(), true);
}

void EngineEventHandler::deleteFiles(const QList<qint64>& attachmentIds, bool isLogged)
{
    // Checked once for the whole batch. While a transaction is open, removing files now would lose
    // them for rows that a failed commit keeps.
    const bool awaitsCommit = m_storage->host()->engine()->hasUncommittedWrites();
    for (qint64 attachmentId : attachmentIds) {
        const FileDeletion deletion {attachmentId, isLogged};
        if (awaitsCommit)
            m_deletionsAwaitingCommit.append(deletion);
        else
            deleteFile(deletion);
    }
}

void EngineEventHandler::deleteFile(const FileDeletion& deletion)
{
    m_storage->deleteFile(deletion.attachmentId);
    if (deletion.isLogged)
        qDebug() << "Attachment file deleted for attachmentId:" << deletion.attachmentId;
}

void EngineEventHandler::onTransactionCommitted()
{
    // std::exchange empties the member before the loop, so the next transaction starts with an
    // empty list.
    const QList<FileDeletion> deletions = std::exchange(m_deletionsAwaitingCommit, {});
    for (const FileDeletion& deletion : deletions)
        deleteFile(deletion);
}

void EngineEventHandler::onTransactionCommitFailed()
{
    // The attachments are still in the database: their files stay.
    m_deletionsAwaitingCommit.clear();
}

} // namespace attachment_file_storage_impl
