#include "tasks/AttachmentDownloadTaskState.h"

#include "enums/EnumTable.h"

namespace {
using V = AttachmentDownloadTaskState;
constexpr EnumEntry<V::Value> kEntries[] = {
    {V::Active, "Active"},
    {V::Paused, "Paused"},
    {V::Completed, "Completed"},
};
constexpr EnumRules<V::Value> kRules{kEntries, V::Active, "Unexpected value:"};
} // namespace

AttachmentDownloadTaskState AttachmentDownloadTaskState::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString AttachmentDownloadTaskState::name() const
{
    return enumName(kRules, m_value);
}
