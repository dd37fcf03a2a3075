#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QList>
#include <QMap>

class Attachment;
class AttachmentSet;
class EntityIdRange;

// Attachments of text messages; their files live elsewhere.
class AttachmentDao {
public:
    virtual ~AttachmentDao() = default;

    virtual qint64 nextAttachmentId() = 0;
    // A plain insert: the id must be new.
    virtual void insertAttachment(const Attachment& attachment) = 0;
    virtual void updateAttachment(const Attachment& attachment) = 0;
    virtual void deleteAttachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual void deleteAttachmentsByRoomId(qint64 roomId) = 0;
    virtual Attachment selectAttachmentByAttachmentId(qint64 attachmentId) = 0;
    virtual AttachmentSet selectAttachmentsByTextMessageId(qint64 textMessageId) = 0;
    virtual AttachmentSet selectAttachmentsByAttachmentIds(const QList<qint64>& attachmentIds) = 0;
    virtual QMap<qint64, qint64> selectAttachmentIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                  const EntityIdRange& range) = 0;
    virtual QMap<qint64, qint64> selectAttachmentIdToLastModifiedByRoomId(qint64 roomId) = 0;
    // The attachments of the user's text messages.
    virtual FlatSet<qint64> selectAttachmentIdsByUserId(qint64 userId) = 0;
    virtual void deleteAttachmentsByTextMessageId(qint64 textMessageId) = 0;
    virtual void deleteAttachmentsByUserId(qint64 userId) = 0;
    // The checksum over the room's pages of pageSize attachments.
    virtual QByteArray selectAttachmentPages(qint64 roomId, int pageSize) = 0;
    virtual qint64 selectAttachmentCount() = 0;
    // The attachments in the state (a code of AttachmentState), by id.
    virtual FlatSet<qint64> selectAttachmentIdsByAttachmentState(int attachmentState) = 0;
    virtual FlatSet<qint64> selectAllAttachmentIds() = 0;
    // The id the next attachment gets: every id handed out so far lies below it.
    virtual qint64 selectNextAttachmentId() = 0;
};
