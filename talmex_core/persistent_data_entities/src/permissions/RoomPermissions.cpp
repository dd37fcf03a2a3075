/*
 * Gives RoomPermissions a table of its twenty-four rights, each member pointer paired with its
 * printed label, and drives every whole-record operation from that table: the all-denied and
 * all-granted constants, serialization through the permission_set_fields helpers, the field list
 * used for layer merging, and the debug string. The four per-thread accessors pick between the
 * main-thread member and the discussion member of a pair. Because the table's order is the key
 * order, adding a right means adding a member, a table entry and a constructor parameter in the
 * same position.
 */
#include "permissions/RoomPermissions.h"

#include "permissions/PermissionSetFields.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"

#include <array>

namespace {
using R = RoomPermissions;
// Pairs a member pointer with the text toString prints for it, so a label cannot drift from its
// field.
struct NamedField {
    permission_set_fields::Field<R> member;
    const char* label;
};
// Key order.
constexpr NamedField kNamedFields[] = {
    {&R::m_canSendTextMessagesInMainThread, "m_canSendTextMessagesInMainThread"},
    {&R::m_canSendTextMessagesInDiscussion, "m_canSendTextMessagesInDiscussion"},
    {&R::m_canEditOrDeleteOwnTextMessagesInMainThread, "m_canEditOrDeleteOwnTextMessagesInMainThread"},
    {&R::m_canEditOrDeleteOwnTextMessagesInDiscussion, "m_canEditOrDeleteOwnTextMessagesInDiscussion"},
    {&R::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread, "m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread"},
    {&R::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion, "m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion"},
    {&R::m_canSendFilesIntoRoomInMainThread, "m_canSendFilesIntoRoomInMainThread"},
    {&R::m_canSendFilesIntoRoomInDiscussion, "m_canSendFilesIntoRoomInDiscussion"},
    {&R::m_canReactToTextMessagesWithEmojiInMainThread, "m_canReactToTextMessagesWithEmojiInMainThread"},
    {&R::m_canReactToTextMessagesWithEmojiInDiscussion, "m_canReactToTextMessagesWithEmojiInDiscussion"},
    {&R::m_canChangePropertiesOfUnrelatedIssues, "m_canChangePropertiesOfUnrelatedIssues"},
    {&R::m_canRecordMeetings, "m_canRecordMeetings"},
    {&R::m_canUseIntercom, "m_canUseIntercom"},
    {&R::m_canIntercomListen, "m_canIntercomListen"},
    {&R::m_canIntercomTalk, "m_canIntercomTalk"},
    {&R::m_canIntercomWatchVideo, "m_canIntercomWatchVideo"},
    {&R::m_canIntercomStreamVideo, "m_canIntercomStreamVideo"},
    {&R::m_canShareScreen, "m_canShareScreen"},
    {&R::m_canSendNudge, "m_canSendNudge"},
    {&R::m_uiCanSeeWhoReadTextMessageInMainThread, "m_uiCanSeeWhoReadTextMessageInMainThread"},
    {&R::m_uiCanSeeWhoReadTextMessageInDiscussion, "m_uiCanSeeWhoReadTextMessageInDiscussion"},
    {&R::m_uiCanSeeRoomSidebar, "m_uiCanSeeRoomSidebar"},
    {&R::m_canCreateIssues, "m_canCreateIssues"},
    {&R::m_canCreateMeetings, "m_canCreateMeetings"},
};

// Copies the member pointers out of kNamedFields at compile time, so kRoomPermissionFields has the
// same length and order as the labelled table without a second list to keep in step.
constexpr auto fieldsOf()
{
    // Starts with null member pointers; the loop overwrites every slot, since both arrays have
    // std::size(kNamedFields) entries.
    std::array<permission_set_fields::Field<R>, std::size(kNamedFields)> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = kNamedFields[i].member;
    return fields;
}
// Position i here is key i + 1 in stored bytes, so reordering or inserting entries in kNamedFields
// would read older data into the wrong rights.
constexpr auto kRoomPermissionFields = fieldsOf();

// Starts from the default record, where every right is Inherited, then overwrites all twenty-four
// fields with one state, so no field keeps the default.
RoomPermissions allRoomPermissionsOf(PermissionState state)
{
    RoomPermissions result;
    for (auto field : kRoomPermissionFields)
        result.*field = state;
    return result;
}
} // namespace

// Arguments follow key order, the order of kNamedFields, so a positional call reads like the
// stored layout.
RoomPermissions::RoomPermissions(PermissionState canSendTextMessagesInMainThread,
                                 PermissionState canSendTextMessagesInDiscussion,
                                 PermissionState canEditOrDeleteOwnTextMessagesInMainThread,
                                 PermissionState canEditOrDeleteOwnTextMessagesInDiscussion,
                                 PermissionState canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
                                 PermissionState canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
                                 PermissionState canSendFilesIntoRoomInMainThread,
                                 PermissionState canSendFilesIntoRoomInDiscussion,
                                 PermissionState canReactToTextMessagesWithEmojiInMainThread,
                                 PermissionState canReactToTextMessagesWithEmojiInDiscussion,
                                 PermissionState canChangePropertiesOfUnrelatedIssues,
                                 PermissionState canRecordMeetings,
                                 PermissionState canUseIntercom,
                                 PermissionState canIntercomListen,
                                 PermissionState canIntercomTalk,
                                 PermissionState canIntercomWatchVideo,
                                 PermissionState canIntercomStreamVideo,
                                 PermissionState canShareScreen,
                                 PermissionState canSendNudge,
                                 PermissionState uiCanSeeWhoReadTextMessageInMainThread,
                                 PermissionState uiCanSeeWhoReadTextMessageInDiscussion,
                                 PermissionState uiCanSeeRoomSidebar,
                                 PermissionState canCreateIssues,
                                 PermissionState canCreateMeetings)
    : m_canSendTextMessagesInMainThread(canSendTextMessagesInMainThread)
    , m_canSendTextMessagesInDiscussion(canSendTextMessagesInDiscussion)
    , m_canEditOrDeleteOwnTextMessagesInMainThread(canEditOrDeleteOwnTextMessagesInMainThread)
    , m_canEditOrDeleteOwnTextMessagesInDiscussion(canEditOrDeleteOwnTextMessagesInDiscussion)
    , m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread(canAttachOrDeleteFilesInOwnTextMessagesInMainThread)
    , m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion(canAttachOrDeleteFilesInOwnTextMessagesInDiscussion)
    , m_canSendFilesIntoRoomInMainThread(canSendFilesIntoRoomInMainThread)
    , m_canSendFilesIntoRoomInDiscussion(canSendFilesIntoRoomInDiscussion)
    , m_canReactToTextMessagesWithEmojiInMainThread(canReactToTextMessagesWithEmojiInMainThread)
    , m_canReactToTextMessagesWithEmojiInDiscussion(canReactToTextMessagesWithEmojiInDiscussion)
    , m_canChangePropertiesOfUnrelatedIssues(canChangePropertiesOfUnrelatedIssues)
    , m_canRecordMeetings(canRecordMeetings)
    , m_canUseIntercom(canUseIntercom)
    , m_canIntercomListen(canIntercomListen)
    , m_canIntercomTalk(canIntercomTalk)
    , m_canIntercomWatchVideo(canIntercomWatchVideo)
    , m_canIntercomStreamVideo(canIntercomStreamVideo)
    , m_canShareScreen(canShareScreen)
    , m_canSendNudge(canSendNudge)
    , m_uiCanSeeWhoReadTextMessageInMainThread(uiCanSeeWhoReadTextMessageInMainThread)
    , m_uiCanSeeWhoReadTextMessageInDiscussion(uiCanSeeWhoReadTextMessageInDiscussion)
    , m_uiCanSeeRoomSidebar(uiCanSeeRoomSidebar)
    , m_canCreateIssues(canCreateIssues)
    , m_canCreateMeetings(canCreateMeetings)
{
}

// Built once on the first call as a function-local static and then shared; the returned reference
// stays valid for the rest of the program.
const RoomPermissions& RoomPermissions::allDenied()
{
    static const RoomPermissions value = allRoomPermissionsOf(PermissionState::Denied);
    return value;
}

// Same as allDenied() but with Granted; the two statics are built independently.
const RoomPermissions& RoomPermissions::allGranted()
{
    static const RoomPermissions value = allRoomPermissionsOf(PermissionState::Granted);
    return value;
}

// Returns a reference, so a caller can both read and assign the right that inDiscussion selects.
PermissionState& RoomPermissions::canSendTextMessages(bool inDiscussion)
{
    return inDiscussion ? m_canSendTextMessagesInDiscussion : m_canSendTextMessagesInMainThread;
}

PermissionState& RoomPermissions::canEditOrDeleteOwnTextMessages(bool inDiscussion)
{
    return inDiscussion ? m_canEditOrDeleteOwnTextMessagesInDiscussion : m_canEditOrDeleteOwnTextMessagesInMainThread;
}

PermissionState& RoomPermissions::canAttachOrDeleteFilesInOwnTextMessages(bool inDiscussion)
{
    return inDiscussion ? m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion
                        : m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread;
}

PermissionState& RoomPermissions::canSendFilesIntoRoom(bool inDiscussion)
{
    return inDiscussion ? m_canSendFilesIntoRoomInDiscussion : m_canSendFilesIntoRoomInMainThread;
}

// All serialization goes through kRoomPermissionFields, so the stored order is the table order.
QByteArray RoomPermissions::toByteArray() const
{
    return permission_set_fields::toByteArray(*this, kRoomPermissionFields);
}

// A map that cannot be read stops here with false. Only a readable map reaches readFrom, which
// writes into *target.
bool RoomPermissions::fromByteArray(const QByteArray& bytes, RoomPermissions* target)
{
    ArgMap map;
    if (!permission_set_fields::readMap(bytes, &map))
        return false;
    permission_set_fields::readFrom(map, target, kRoomPermissionFields);
    return true;
}

// The bool result is ignored on purpose: result starts all Inherited, so a failed read returns
// exactly that.
RoomPermissions RoomPermissions::fromByteArray(const QByteArray& bytes)
{
    RoomPermissions result;
    fromByteArray(bytes, &result);
    return result;
}

// The span views the static kRoomPermissionFields array, so it never dangles and needs no copy.
std::span<const RoomPermissions::Field> RoomPermissions::fieldsInKeyOrder()
{
    return kRoomPermissionFields;
}

// Prints each right under its member name as its enum number: Denied 0, Granted 1, Inherited 2.
// For allGranted(), all twenty-four labels show 1.
QString RoomPermissions::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("RoomPermissions::toString"));
    for (const NamedField& field : kNamedFields)
        builder.add(field.label, QString::number(int((this->*field.member).value())));
    return builder.toString();
}
