/*
 * Answers attachment reads from a least-recently-used map of at most MaxSize attachments and a
 * table of each text message's attachment ids, loading misses from the DAO. By-message reads reuse
 * the id list and then look each id up in the LRU map, so a list can outlive the attachments it
 * names and those are refetched one by one.
 */
#include "storage_cache_impl/AttachmentHash.h"

#include "storage_api/AttachmentDao.h"

#include "attachment/AttachmentSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QMap>

namespace storage_cache_impl {

AttachmentHash::AttachmentHash(AttachmentDao* dao)
    : m_dao(dao)
    , m_hash(MaxSize)
{
}

Attachment AttachmentHash::getAttachment(qint64 attachmentId)
{
    return m_hash.getOrLoad(attachmentId, [this](qint64 id) { return m_dao->selectAttachmentByAttachmentId(id); });
}

AttachmentSet AttachmentHash::getAttachments(const QList<qint64>& attachmentIds)
{
    // A QMap sorts by id and folds duplicates: ids 7, 3, 7 give attachments 3 and 7, though each
    // lookup still counts as a use.
    QMap<qint64, Attachment> found;
    for (qint64 attachmentId : attachmentIds) {
        const Attachment attachment = getAttachment(attachmentId);
        if (!attachment.isNull())
            found.insert(attachmentId, attachment);
    }
    return AttachmentSet(found.values());
}

AttachmentSet AttachmentHash::getAttachmentsByTextMessageId(qint64 textMessageId)
{
    const auto it = m_textMessageIdToAttachmentIdsMap.constFind(textMessageId);
    if (it != m_textMessageIdToAttachmentIdsMap.cend())
        return getAttachments(*it);
    // A miss reads the message's attachments once and seeds both the id list and the LRU map from
    // that one read.
    const AttachmentSet attachments = m_dao->selectAttachmentsByTextMessageId(textMessageId);
    m_textMessageIdToAttachmentIdsMap.insert(textMessageId, attachments.attachmentIds().values());
    for (const Attachment& attachment : attachments.attachments())
        m_hash.insert(attachment.attachmentId(), attachment);
    return attachments;
}

void AttachmentHash::remove(const Attachment& attachment)
{
    m_hash.remove(attachment.attachmentId());
    m_textMessageIdToAttachmentIdsMap.remove(attachment.textMessageId());
}

void AttachmentHash::clear()
{
    m_hash.clear();
    m_textMessageIdToAttachmentIdsMap.clear();
}

qsizetype AttachmentHash::size() const
{
    return m_hash.size();
}

QString AttachmentHash::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("storage_cache_impl::AttachmentHash::toString")));
    builder.add(QStringLiteral("m_hash.size()"), m_hash.size());
    builder.add(QStringLiteral("m_textMessageIdToAttachmentIdsMap.size()"), m_textMessageIdToAttachmentIdsMap.size());
    return builder.toString();
}

} // namespace storage_cache_impl
