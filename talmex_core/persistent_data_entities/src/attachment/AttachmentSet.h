#pragma once

#include "attachment/Attachment.h"
#include "sets/FlatSet.h"

#include <QList>

// Attachments in ascending order of attachment id, one per id. Copies share the list.
class AttachmentSet {
public:
    AttachmentSet() = default;
    // Sorts by id; of repeated ids the one given first remains.
    explicit AttachmentSet(const QList<Attachment>& attachments);

    // Replaces an attachment with the same id.
    void insert(const Attachment& attachment);
    FlatSet<qint64> attachmentIds() const;

    const QList<Attachment>& attachments() const { return m_attachments; }
    qsizetype size() const { return m_attachments.size(); }
    bool isEmpty() const { return m_attachments.isEmpty(); }

private:
    QList<Attachment> m_attachments;
};
