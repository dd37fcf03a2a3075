#include "attachment_file_storage_impl/EngineEventHandler.h"

#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "engine/Engine.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/ChatHistoryClearedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"

#include <QDebug>

namespace attachment_file_storage_impl {

EngineEventHandler::EngineEventHandler(AttachmentFileStorageImpl* storage) : QObject(storage), m_storage(storage)
{
    connect(storage->host()->engine(), &Engine::engineEvent, this, &EngineEventHandler::onEngineEvent);
}

void EngineEventHandler::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEvent::Type::UserDeleted:
        handle(static_cast<const UserDeletedEngineEvent&>(event));
        break;
    case EngineEvent::Type::RoomDeleted:
    case EngineEvent::Type::ChatHistoryCleared:
        deleteFiles(static_cast<const CascadeDeletionEngineEvent&>(event).deletedAttachmentIds());
        break;
    case EngineEvent::Type::AttachmentDeleted:
        m_storage->deleteFile(static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId());
        break;
    default:
        break;
    }
}

void EngineEventHandler::handle(const UserDeletedEngineEvent& event)
{
    for (qint64 attachmentId : event.deletedAttachmentIds()) {
        m_storage->deleteFile(attachmentId);
        qDebug() << "Attachment file deleted for attachmentId:" << attachmentId;
    }
}

void EngineEventHandler::deleteFiles(const QList<qint64>& attachmentIds)
{
    for (qint64 attachmentId : attachmentIds)
        m_storage->deleteFile(attachmentId);
}

} // namespace attachment_file_storage_impl
