/*
 * Declares the engine for attachment records: each override answers an AttachmentEngine call from
 * the given storage, and the changes it makes are reported through engineEvent. EngineImpl builds
 * it with its own storage and itself as the engine, then connects engineEvent to a slot that
 * re-emits it as Engine::engineEvent.
 */
#pragma once

#include "engine/AttachmentEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class AttachmentEngineImpl : public AttachmentEngine {
    Q_OBJECT
public:
    AttachmentEngineImpl(Storage* storage, Engine* engine);

    bool createAttachment(const Attachment& attachment) override;
    Attachment createAttachmentForTextMessage(qint64 textMessageId, const QString& fileName, qint64 fileSize) override;
    void updateAttachment(const Attachment& attachment) override;
    void setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState) override;
    void createOrUpdateAttachments(const QList<Attachment>& attachments) override;
    void deleteAttachment(qint64 attachmentId) override;
    void deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    void moveAttachmentToAnotherTextMessage(qint64 attachmentId, qint64 textMessageId) override;
    Attachment getAttachmentByAttachmentId(qint64 attachmentId) override;
    AttachmentSet getAttachmentsByTextMessageId(qint64 textMessageId) override;
    AttachmentSet getAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds) override;
    EntityPageList getAttachmentPageListByRoomId(qint64 roomId, int pageSize) override;
    QByteArray getAttachmentSummaryChecksum(qint64 roomId, int pageSize) override;
    QMap<qint64, qint64> getAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                      const EntityIdRange& range) override;
    QMap<qint64, qint64> getAttachmentIdToLastModifiedByRoomId(qint64 roomId) override;
    qint64 getAttachmentCount() override;
    QList<qint64> getAttachmentIdsByAttachmentState(const AttachmentState& attachmentState) override;
    QList<qint64> getAllAttachmentIds() override;
    qint64 getNextAttachmentId() override;

Q_SIGNALS:
    // EngineImpl::createEntityEngine connects this to EngineImpl::emitEngineEvent, so emitting it
    // is how a write here reaches the Engine's consumers.
    void engineEvent(const EngineEvent& event);

private:
    // Owned by EngineImpl, which makes the storage its child; this engine only borrows it.
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
