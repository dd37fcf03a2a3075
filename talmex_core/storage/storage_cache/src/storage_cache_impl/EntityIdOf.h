#pragma once

#include "attachment/Attachment.h"
#include "text_message/TextMessage.h"

namespace storage_cache_impl {

// The id of the entities kept per room by id and last-modified time.
inline qint64 entityIdOf(const TextMessage& textMessage)
{
    return textMessage.textMessageId();
}

inline qint64 entityIdOf(const Attachment& attachment)
{
    return attachment.attachmentId();
}

} // namespace storage_cache_impl
