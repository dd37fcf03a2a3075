#pragma once

#include "storage_cache_impl/LruMap.h"

#include "attachment/Attachment.h"

#include <QHash>
#include <QList>
#include <QString>

class AttachmentDao;
class AttachmentSet;

namespace storage_cache_impl {

// The attachments last used, at most 1024 of them (least recently used out
// first), and per text message the ids of its attachments as last read.
class AttachmentHash {
public:
    static constexpr qsizetype MaxSize = 1024;

    explicit AttachmentHash(AttachmentDao* dao);

    // From memory, else from the database (then kept); null when absent.
    Attachment getAttachment(qint64 attachmentId);
    // Each id counts as one use; missing ids are skipped.
    AttachmentSet getAttachments(const QList<qint64>& attachmentIds);
    AttachmentSet getAttachmentsByTextMessageId(qint64 textMessageId);
    // Forgets the attachment and its text message's id list.
    void remove(const Attachment& attachment);
    void clear();
    qsizetype size() const;
    QString toString() const;

private:
    AttachmentDao* m_dao;
    LruMap<Attachment> m_hash;
    QHash<qint64, QList<qint64>> m_textMessageIdToAttachmentIdsMap;
};

} // namespace storage_cache_impl
