#include "tasks/AttachmentUploadTaskState.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<AttachmentUploadTaskState::Value> kAttachmentUploadTaskStateEntries[] = {
    {AttachmentUploadTaskState::Active, "Active"},
    {AttachmentUploadTaskState::Paused, "Paused"},
};
constexpr EnumRules<AttachmentUploadTaskState::Value> kAttachmentUploadTaskStateRules{
    kAttachmentUploadTaskStateEntries, AttachmentUploadTaskState::Active, "Unexpected value:"};
} // namespace

AttachmentUploadTaskState AttachmentUploadTaskState::fromInt(int intValue)
{
    return enumFromInt(kAttachmentUploadTaskStateRules, intValue);
}

QString AttachmentUploadTaskState::name() const
{
    return enumName(kAttachmentUploadTaskStateRules, m_value);
}
