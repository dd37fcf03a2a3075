#include "attachment/AttachmentSet.h"

#include "sets/SortedList.h"

namespace {
qint64 keyOf(const Attachment& attachment)
{
    return attachment.attachmentId();
}
} // namespace

AttachmentSet::AttachmentSet(const QList<Attachment>& attachments)
    : m_attachments(sorted_list::fromList(attachments, keyOf))
{
}

void AttachmentSet::insert(const Attachment& attachment)
{
    sorted_list::insert(m_attachments, attachment, keyOf);
}

FlatSet<qint64> AttachmentSet::attachmentIds() const
{
    FlatSet<qint64> ids;
    for (const Attachment& attachment : m_attachments)
        ids.insert(attachment.attachmentId());
    return ids;
}
