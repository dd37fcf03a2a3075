/*
 * Keeps AttachmentSet's list ordered and keyed by attachment id, delegating sorting, insertion and
 * key extraction to sorted_list with one key function.
 */
#include "attachment/AttachmentSet.h"

#include "sets/SortedList.h"

namespace {
// Only the attachment id is the key, so two records with the same id but different message or room
// ids count as one entry.
qint64 attachmentKeyOf(const Attachment& attachment)
{
    return attachment.attachmentId();
}
} // namespace

AttachmentSet::AttachmentSet(const QList<Attachment>& attachments)
    : m_attachments(sorted_list::fromList(attachments, attachmentKeyOf))
{
}

void AttachmentSet::insert(const Attachment& attachment)
{
    sorted_list::insert(m_attachments, attachment, attachmentKeyOf);
}

FlatSet<qint64> AttachmentSet::attachmentIds() const
{
    return FlatSet<qint64>(sorted_list::keys(m_attachments, attachmentKeyOf));
}
