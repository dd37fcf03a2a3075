/*
 * Encodes a message's properties as an ArgMap of numbered keys and decodes them back. Decoding
 * looks up each key on its own and uses a default when it is missing, so bytes holding fewer keys
 * still decode. The numbers are the stored form and must stay tied to their fields.
 * readTimestampsFromByteArray uses the same key to read the read times and nothing else.
 */
#include "text_message/TextMessageProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"
#include "sets/FlatSet.h"

namespace {
namespace key {
// Stored numbers: changing one makes existing bytes decode into the wrong field or the default.
constexpr qint16 Priority = 1;
constexpr qint16 LastEditedUtcMillis = 2;
constexpr qint16 TextMessageReadTimestamps = 3;
constexpr qint16 IssueType = 4;
constexpr qint16 IssueStatus = 5;
constexpr qint16 IssueAssignees = 6;
constexpr qint16 DateTimeDuration = 7;
constexpr qint16 RepliedToTextMessageId = 8;
constexpr qint16 TextMessageUserReactions = 9;
} // namespace key

// An absent key reads as -1, which every enumeration here logs and replaces
// by its fallback.
constexpr qint8 kAbsent = -1;
} // namespace

QByteArray TextMessageProperties::toByteArray() const
{
    ArgMap map;
    // Enumerations are written as qint8 and read back through fromInt as an int.
    map.insert(key::Priority, qint8(m_priority.value()));
    map.insert(key::LastEditedUtcMillis, m_lastEditedUtcMillis);
    // Nested members keep their own byte layout inside a single map value.
    map.insert(key::TextMessageReadTimestamps, m_textMessageReadTimestamps.toByteArray());
    map.insert(key::IssueType, qint8(m_issueType.value()));
    map.insert(key::IssueStatus, qint8(m_issueStatus.value()));
    map.insert(key::IssueAssignees, m_issueAssignees);
    map.insert(key::DateTimeDuration, m_dateTimeDuration.toByteArray());
    map.insert(key::RepliedToTextMessageId, m_repliedToTextMessageId);
    map.insert(key::TextMessageUserReactions, m_textMessageUserReactions.toByteArray());
    return map.toByteArray();
}

TextMessageProperties TextMessageProperties::fromByteArray(const QByteArray& bytes)
{
    TextMessageProperties result;
    ArgMap map;
    // Unparsable bytes return the default record, never a partly filled one.
    if (!ArgMap::fromByteArray(bytes, &map))
        return result;
    // A missing key yields kAbsent, so fromInt falls back to Normal.
    result.m_priority = TextMessagePriority::fromInt(map.value(key::Priority, kAbsent));
    result.m_lastEditedUtcMillis = map.value(key::LastEditedUtcMillis, qint64(0));
    result.m_textMessageReadTimestamps =
        TextMessageReadTimestamps::fromByteArray(map.value(key::TextMessageReadTimestamps, QByteArray()));
    result.m_issueType = IssueType::fromInt(map.value(key::IssueType, kAbsent));
    result.m_issueStatus = IssueStatus::fromInt(map.value(key::IssueStatus, kAbsent));
    // FlatSet sorts the assignees and drops repeats: stored [7, 3, 7] comes back as [3, 7].
    result.m_issueAssignees = FlatSet<qint64>(map.value(key::IssueAssignees, QList<qint64>())).values();
    result.m_dateTimeDuration = DateTimeDuration::fromByteArray(map.value(key::DateTimeDuration, QByteArray()));
    // -1 matches the member's default, so a missing key and a fresh record agree.
    result.m_repliedToTextMessageId = map.value(key::RepliedToTextMessageId, qint64(-1));
    result.m_textMessageUserReactions =
        TextMessageUserReactions::fromByteArray(map.value(key::TextMessageUserReactions, QByteArray()));
    return result;
}

TextMessageReadTimestamps TextMessageProperties::readTimestampsFromByteArray(const QByteArray& bytes)
{
    ArgMap map;
    // Same failure rule as fromByteArray: an empty result, not an error.
    if (!ArgMap::fromByteArray(bytes, &map))
        return {};
    return TextMessageReadTimestamps::fromByteArray(map.value(key::TextMessageReadTimestamps, QByteArray()));
}

QString TextMessageProperties::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("TextMessageProperties::toString"));
    builder.add("m_priority.name()", m_priority.name());
    builder.add("m_lastEditedUtcMillis", m_lastEditedUtcMillis);
    builder.add("m_textMessageReadTimestamps.toString()", m_textMessageReadTimestamps.toString());
    builder.add("m_issueType.name()", m_issueType.name());
    builder.add("m_issueStatus.name()", m_issueStatus.name());
    builder.add("m_issueAssignees", m_issueAssignees);
    builder.add("m_dateTimeDuration.toDebugString()", m_dateTimeDuration.toDebugString());
    builder.add("m_repliedToTextMessageId", m_repliedToTextMessageId);
    return builder.toString();
}
