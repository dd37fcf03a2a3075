#pragma once

#include <QList>
#include <QMap>
#include <QObject>

class Attachment;
class AttachmentSet;
class AttachmentState;
class EntityIdRange;
class EntityPageList;
class QByteArray;

// Attachment records (the files themselves live in the attachment store).
class AttachmentEngine : public QObject {
public:
    explicit AttachmentEngine(QObject* parent) : QObject(parent) {}

    // False (and logged) when nothing was stored.
    virtual bool createAttachment(const Attachment& attachment) = 0;
    // The null attachment when nothing was stored: the text message does not
    // exist, or the id drawn is in use.
    virtual Attachment createAttachmentForTextMessage(qint64 textMessageId, const QString& fileName,
                                                      qint64 fileSize) = 0;
    // Refuses to change the text message or the room: attachments move only
    // through moveAttachmentToAnotherTextMessage.
    virtual void updateAttachment(const Attachment& attachment) = 0;
    virtual void setAttachmentState(qint64 attachmentId, const AttachmentState& attachmentState) = 0;
    virtual void createOrUpdateAttachments(const QList<Attachment>& attachments) = 0;
    // Deletes the attachment with its transfer tasks.
    virtual void deleteAttachment(qint64 attachmentId) = 0;
    virtual void deleteAttachmentsByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual void moveAttachmentToAnotherTextMessage(qint64 attachmentId, qint64 textMessageId) = 0;
    virtual Attachment getAttachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentSet getAttachmentsByTextMessageId(qint64 textMessageId) = 0;
    virtual AttachmentSet getAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds) = 0;
    virtual EntityPageList getAttachmentPageListByRoomId(qint64 roomId, int pageSize) = 0;
    virtual QByteArray getAttachmentSummaryChecksum(qint64 roomId, int pageSize) = 0;
    virtual QMap<qint64, qint64> getAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                              const EntityIdRange& range) = 0;
    virtual QMap<qint64, qint64> getAttachmentIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual qint64 getAttachmentCount() = 0;
    // The ids of the attachments in the state, ascending.
    virtual QList<qint64> getAttachmentIdsByAttachmentState(const AttachmentState& attachmentState) = 0;
    // The ids of every attachment, ascending.
    virtual QList<qint64> getAllAttachmentIds() = 0;
    // The id the next attachment gets: every id handed out so far lies below it.
    virtual qint64 getNextAttachmentId() = 0;
};
