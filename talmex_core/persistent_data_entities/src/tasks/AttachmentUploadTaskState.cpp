#include "tasks/AttachmentUploadTaskState.h"

#include "enums/EnumTable.h"

namespace {
using V = AttachmentUploadTaskState;
constexpr EnumEntry<V::Value> kEntries[] = {
    {V::Active, "Active"},
    {V::Paused, "Paused"},
};
constexpr EnumRules<V::Value> kRules{kEntries, V::Active, "Unexpected value:"};
} // namespace

AttachmentUploadTaskState AttachmentUploadTaskState::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

QString AttachmentUploadTaskState::name() const
{
    return enumName(kRules, m_value);
}
