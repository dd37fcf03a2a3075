/*
 * Keeps attachments in storage and announces every change as an engine event. Writes go straight
 * to the attachment DAO after checks against stored rows; each successful create, update, move or
 * delete emits one event after the write, with the old attachment as well for updates. Some
 * methods call through m_engine->attachmentEngine() rather than this, so those steps run through
 * the engine's registered attachment engine. Reads are thin pass-throughs to the DAO.
 */
#include "engine_impl/AttachmentEngineImpl.h"

#include "attachment/AttachmentSet.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine_events/AttachmentCreatedEngineEvent.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "text_message/TextMessage.h"

#include <QDateTime>

namespace engine_impl {

namespace {

// The attachment with another state, text message or room; everything else,
// the creation time included, kept.
Attachment rebuilt(const Attachment& a, AttachmentState state, qint64 textMessageId, qint64 roomId,
                   qint64 lastModifiedUtcMillis)
{
    return Attachment(a.attachmentId(), textMessageId, roomId, state, a.fileName(), a.fileSize(), a.fileChecksum(),
                      a.properties(), a.createdUtcMillis(), lastModifiedUtcMillis);
}

} // namespace

AttachmentEngineImpl::AttachmentEngineImpl(Storage* storage, Engine* engine)
    : AttachmentEngine(engine), m_storage(storage), m_engine(engine)
{
}

// Stores an attachment built elsewhere, keeping its given id, after three checks; each failure is
// logged and returns false with nothing written or emitted.
bool AttachmentEngineImpl::createAttachment(const Attachment& attachment)
{
    AttachmentDao* dao = m_storage->attachmentDao();
    if (!dao->selectAttachmentByAttachmentId(attachment.attachmentId()).isNull()) {
        log::critical() << "Attachment already exists with attachmentId=" << attachment.attachmentId();
        return false;
    }
    const TextMessage textMessage =
        m_storage->textMessageDao()->selectTextMessageByTextMessageId(attachment.textMessageId());
    if (textMessage.isNull()) {
        log::critical() << EngineUtil::textMessageNotFoundText(attachment.textMessageId());
        return false;
    }
    // An attachment must sit in its message's room: a message in room 7 with an attachment roomId
    // of 8 is refused.
    if (textMessage.roomId() != attachment.roomId()) {
        log::critical() << "attachment.roomId() != textMessage.roomId()";
        return false;
    }
    dao->insertAttachment(attachment);
    // Emitted only after the insert, so a listener that reads the DAO finds the new row.
    const AttachmentCreatedEngineEvent event(attachment);
    Q_EMIT engineEvent(event);
    return true;
}

// Creates a fresh attachment for an existing message: the id comes from the DAO, the room from the
// message, and the state is Initial with an empty checksum, default properties and a creation time
// of 0; last modified is now.
Attachment AttachmentEngineImpl::createAttachmentForTextMessage(qint64 textMessageId, const QString& fileName,
                                                                qint64 fileSize)
{
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        log::critical() << "TextMessage not found by textMessageId=" << textMessageId;
        return Attachment();
    }
    AttachmentDao* dao = m_storage->attachmentDao();
    const Attachment attachment(dao->nextAttachmentId(), textMessageId, textMessage.roomId(), AttachmentState::Initial,
                                fileName, fileSize, QByteArray(), AttachmentProperties(), 0,
                                QDateTime::currentMSecsSinceEpoch());
    // A row already stored under the freshly issued id is logged and left untouched; an empty
    // Attachment is returned.
    if (!dao->selectAttachmentByAttachmentId(attachment.attachmentId()).isNull()) {
        log::critical() << "Attachment already exists with attachmentId=" << attachment.attachmentId();
        return Attachment();
    }
    dao->insertAttachment(attachment);
    const AttachmentCreatedEngineEvent event(attachment);
    Q_EMIT engineEvent(event);
    return attachment;
}

// Replaces a stored attachment with the given one, keeping the stored copy as the event's old
// value.
void AttachmentEngineImpl::updateAttachment(const Attachment& attachment)
{
    AttachmentDao* dao = m_storage->attachmentDao();
    const Attachment oldAttachment = dao->selectAttachmentByAttachmentId(attachment.attachmentId());
    if (oldAttachment.isNull()) {
        log::critical() << "Attachment not found by attachmentId=" << attachment.attachmentId();
        return;
    }
    // Re-homing an attachment by an update would delete its file and tasks
    // on the way; it moves only through moveAttachmentToAnotherTextMessage.
    if (!attachment.hasSameIdentity(oldAttachment)) {
        log::critical() << "Attachment cannot change its text message or room by an update:"
                        << attachment.toString();
        return;
    }
    dao->updateAttachment(attachment);
    const AttachmentUpdatedEngineEvent event(attachment, oldAttachment);
    Q_EMIT engineEvent(event);
}

// Changes only the state, with a new last-modified time; calls go through the engine's attachment
// engine, so the update runs through whichever implementation the engine returns.
void AttachmentEngineImpl::setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState)
{
    const Attachment attachment = m_engine->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        log::critical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // Same state: nothing is written and no event is emitted, so the last-modified time stays as
    // it was.
    if (attachment.attachmentState() == attachmentState) {
        log::debug() << "Nothing to do";
        return;
    }
    // rebuilt keeps the message and room, so the update's identity check passes.
    m_engine->attachmentEngine()->updateAttachment(rebuilt(attachment, attachmentState, attachment.textMessageId(),
                                                           attachment.roomId(), QDateTime::currentMSecsSinceEpoch()));
}

// Each item is created when its id is unknown and updated otherwise, so one list can mix new and
// known attachments; a failing item is logged by the called method and the loop goes on.
void AttachmentEngineImpl::createOrUpdateAttachments(const QList<Attachment>& attachments)
{
    AttachmentEngine* self = m_engine->attachmentEngine();
    for (const Attachment& attachment : attachments) {
        if (self->getAttachmentByAttachmentId(attachment.attachmentId()).isNull())
            self->createAttachment(attachment);
        else
            self->updateAttachment(attachment);
    }
}

// Deletes an attachment together with its upload and download tasks; an unknown id is logged and
// ignored.
void AttachmentEngineImpl::deleteAttachment(qint64 attachmentId)
{
    AttachmentDao* dao = m_storage->attachmentDao();
    const Attachment attachment = dao->selectAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        log::critical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // Task rows go first and straight through their DAOs, so no task-engine events are raised for
    // them; only AttachmentDeleted is emitted.
    m_storage->attachmentUploadTaskDao()->deleteAttachmentUploadTaskByAttachmentId(attachmentId);
    m_storage->attachmentDownloadTaskDao()->deleteAttachmentDownloadTaskByAttachmentId(attachmentId);
    dao->deleteAttachmentByAttachmentId(attachmentId);
    // The row is gone by now, so the event carries the message id read before the delete.
    const AttachmentDeletedEngineEvent event(attachmentId, attachment.textMessageId());
    Q_EMIT engineEvent(event);
}

// Ids are the keys of the DAO's id-to-last-modified map, in ascending order; each is deleted
// through the engine, so every attachment gets its tasks removed and its own event.
void AttachmentEngineImpl::deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    const QList<qint64> attachmentIds =
        m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, range).keys();
    for (qint64 attachmentId : attachmentIds)
        m_engine->attachmentEngine()->deleteAttachment(attachmentId);
}

// Re-homes an attachment: the room is taken from the target message and the row is written
// straight to the DAO, the change updateAttachment refuses; state and file data are kept and last
// modified becomes now.
void AttachmentEngineImpl::moveAttachmentToAnotherTextMessage(qint64 attachmentId, qint64 textMessageId)
{
    AttachmentDao* dao = m_storage->attachmentDao();
    const Attachment oldAttachment = dao->selectAttachmentByAttachmentId(attachmentId);
    if (oldAttachment.isNull()) {
        log::critical() << EngineUtil::attachmentNotFoundText(attachmentId);
        return;
    }
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        log::critical() << EngineUtil::textMessageNotFoundText(textMessageId);
        return;
    }
    const Attachment attachment = rebuilt(oldAttachment, oldAttachment.attachmentState(), textMessageId,
                                          textMessage.roomId(), QDateTime::currentMSecsSinceEpoch());
    dao->updateAttachment(attachment);
    // One update event carrying the old and new attachment, so listeners see both the former and
    // the new text message.
    const AttachmentUpdatedEngineEvent event(attachment, oldAttachment);
    Q_EMIT engineEvent(event);
}

// This and the reads below pass straight to the attachment DAO; null and empty results are
// whatever the DAO returns.
Attachment AttachmentEngineImpl::getAttachmentByAttachmentId(qint64 attachmentId)
{
    return m_storage->attachmentDao()->selectAttachmentByAttachmentId(attachmentId);
}

AttachmentSet AttachmentEngineImpl::getAttachmentsByTextMessageId(qint64 textMessageId)
{
    return m_storage->attachmentDao()->selectAttachmentsByTextMessageId(textMessageId);
}

AttachmentSet AttachmentEngineImpl::getAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds)
{
    return m_storage->attachmentDao()->selectAttachmentsByAttachmentIds(attachmentIds);
}

// The room's id-to-last-modified map is turned into a page list by EntityPageList with the given
// pageSize.
EntityPageList AttachmentEngineImpl::getAttachmentPageListByRoomId(qint64 roomId, int pageSize)
{
    const EntityIdToLastModifiedMap map(m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(roomId));
    return EntityPageList::fromEntityIdToLastModifiedMap(map, pageSize);
}

QByteArray AttachmentEngineImpl::getAttachmentSummaryChecksum(qint64 roomId, int pageSize)
{
    return m_storage->attachmentDao()->selectAttachmentPages(roomId, pageSize);
}

QMap<qint64, qint64> AttachmentEngineImpl::getAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                       const EntityIdRange& range)
{
    return m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, range);
}

QMap<qint64, qint64> AttachmentEngineImpl::getAttachmentIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(roomId);
}

qint64 AttachmentEngineImpl::getAttachmentCount()
{
    return m_storage->attachmentDao()->selectAttachmentCount();
}

QList<qint64> AttachmentEngineImpl::getAttachmentIdsByAttachmentState(const AttachmentState& attachmentState)
{
    // The DAO takes the state as its int value; the returned id set becomes a list.
    return m_storage->attachmentDao()->selectAttachmentIdsByAttachmentState(int(attachmentState.value())).values();
}

QList<qint64> AttachmentEngineImpl::getAllAttachmentIds()
{
    return m_storage->attachmentDao()->selectAllAttachmentIds().values();
}

qint64 AttachmentEngineImpl::getNextAttachmentId()
{
    return m_storage->attachmentDao()->selectNextAttachmentId();
}

} // namespace engine_impl
