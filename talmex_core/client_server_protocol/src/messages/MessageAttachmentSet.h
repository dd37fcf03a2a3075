#pragma once

#include "attachment/AttachmentSet.h"

#include <QString>

namespace client_server_protocol {

// The attachment set a message carries. Messages print it as its number of
// attachments, so it needs a text of its own.
class MessageAttachmentSet : public AttachmentSet {
public:
    MessageAttachmentSet() = default;
    MessageAttachmentSet(const AttachmentSet& attachments) : AttachmentSet(attachments) {}
    QString toString() const { return QString::number(size()); }
};

} // namespace client_server_protocol
