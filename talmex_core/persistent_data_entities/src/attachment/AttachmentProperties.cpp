/*
 * Converts AttachmentProperties to and from a compact keyed ArgMap byte form, and gives debug
 * text. Writing stores the thumbnail flag under one fixed key. Reading starts from default
 * properties and overwrites the flag only when the bytes parse as a map.
 */
#include "attachment/AttachmentProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"

namespace {
// Stored bytes are read back by this key, so it must keep the value it had when they were written.
constexpr qint16 kHasThumbnailKey = 1;
} // namespace

QByteArray AttachmentProperties::toByteArray() const
{
    ArgMap map;
    map.insert(kHasThumbnailKey, m_hasThumbnail);
    return map.toByteArray();
}

AttachmentProperties AttachmentProperties::fromByteArray(const QByteArray& bytes)
{
    AttachmentProperties result;
    ArgMap map;
    // If the bytes do not parse, result keeps its default of false.
    if (ArgMap::fromByteArray(bytes, &map))
        map.get(kHasThumbnailKey, &result.m_hasThumbnail);
    return result;
}

QString AttachmentProperties::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("AttachmentProperties::toString"));
    builder.add("m_hasThumbnail", m_hasThumbnail);
    return builder.toString();
}
