/*
 * Maps the AttachmentState enumerators to their names and numbers through one EnumTable rule set.
 * fromInt turns a stored number back into a state, and name gives the enumerator's text. Unknown
 * numbers are logged and map to Initial.
 */
#include "attachment/AttachmentState.h"

#include "enums/EnumTable.h"

namespace {
// Written in ascending numeric order, each name spelled like its enumerator. A new enumerator
// needs an entry here, or fromInt rejects its number.
constexpr EnumEntry<AttachmentState::Value> kAttachmentStateEntries[] = {
    {AttachmentState::Initial, "Initial"},
    {AttachmentState::ChecksumCalculationOnClientSideInProgress, "ChecksumCalculationOnClientSideInProgress"},
    {AttachmentState::ChecksumCalculationOnClientSideFailed, "ChecksumCalculationOnClientSideFailed"},
    {AttachmentState::UploadFromClientToServerInProgress, "UploadFromClientToServerInProgress"},
    {AttachmentState::UploadFromClientToServerFailed, "UploadFromClientToServerFailed"},
    {AttachmentState::ChecksumVerificationOnServerSideInProgress, "ChecksumVerificationOnServerSideInProgress"},
    {AttachmentState::ChecksumVerificationOnServerSideMismatch, "ChecksumVerificationOnServerSideMismatch"},
    {AttachmentState::ChecksumVerificationOnServerSideFailed, "ChecksumVerificationOnServerSideFailed"},
    {AttachmentState::ReadyForDownloadFromServerToClient, "ReadyForDownloadFromServerToClient"},
};
// The fallback is Initial, not the class's default constructor value. The unexpected-value text
// for name() stays at the EnumRules default.
constexpr EnumRules<AttachmentState::Value> kAttachmentStateRules{
    kAttachmentStateEntries, AttachmentState::Initial, "Unexpected intValue:"};
} // namespace

// For example, 8 gives UploadFromClientToServerInProgress, while 2 is logged as "Unexpected
// intValue: 2" and gives Initial.
AttachmentState AttachmentState::fromInt(int intValue)
{
    return enumFromInt(kAttachmentStateRules, intValue);
}

// A value outside the table is logged and returned as its decimal number.
QString AttachmentState::name() const
{
    return enumName(kAttachmentStateRules, m_value);
}
