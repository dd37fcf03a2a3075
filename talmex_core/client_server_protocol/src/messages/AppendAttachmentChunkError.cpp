/*
 * Converts AppendAttachmentChunkError between its wire integer, its enum value and its display
 * name, with fromInt and name both reading one shared table of value-name pairs.
 */
#include "messages/AppendAttachmentChunkError.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<AppendAttachmentChunkError::Value> kAppendChunkErrorEntries[] = {
    {AppendAttachmentChunkError::Ok, "Ok"},
    {AppendAttachmentChunkError::AttachmentNotFoundByAttachmentIdError, "AttachmentNotFoundByAttachmentIdError"},
    {AppendAttachmentChunkError::WrongAttachmentStateError, "WrongAttachmentStateError"},
    {AppendAttachmentChunkError::WrongChunkOffsetError, "WrongChunkOffsetError"},
    {AppendAttachmentChunkError::ChunkDataTooLongError, "ChunkDataTooLongError"},
    {AppendAttachmentChunkError::FileWriteError, "FileWriteError"},
    {AppendAttachmentChunkError::UnknownError, "UnknownError"},
};
// Rules shared by both lookups: a number with no entry in the table, such as 9, gives UnknownError
// instead of a value outside the enum.
constexpr EnumRules<AppendAttachmentChunkError::Value> kAppendChunkErrorRules{
    kAppendChunkErrorEntries, AppendAttachmentChunkError::UnknownError, "Unexpected value:"};
} // namespace

AppendAttachmentChunkError AppendAttachmentChunkError::fromInt(int intValue)
{
    return enumFromInt(kAppendChunkErrorRules, intValue);
}

QString AppendAttachmentChunkError::name() const
{
    return enumName(kAppendChunkErrorRules, m_value);
}
