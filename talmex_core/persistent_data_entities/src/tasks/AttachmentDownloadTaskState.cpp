#include "tasks/AttachmentDownloadTaskState.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<AttachmentDownloadTaskState::Value> kAttachmentDownloadTaskStateEntries[] = {
    {AttachmentDownloadTaskState::Active, "Active"},
    {AttachmentDownloadTaskState::Paused, "Paused"},
    {AttachmentDownloadTaskState::Completed, "Completed"},
};
constexpr EnumRules<AttachmentDownloadTaskState::Value> kAttachmentDownloadTaskStateRules{
    kAttachmentDownloadTaskStateEntries, AttachmentDownloadTaskState::Active, "Unexpected value:"};
} // namespace

AttachmentDownloadTaskState AttachmentDownloadTaskState::fromInt(int intValue)
{
    return enumFromInt(kAttachmentDownloadTaskStateRules, intValue);
}

QString AttachmentDownloadTaskState::name() const
{
    return enumName(kAttachmentDownloadTaskStateRules, m_value);
}
