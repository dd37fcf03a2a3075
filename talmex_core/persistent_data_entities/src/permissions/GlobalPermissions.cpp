/*
 * Binds GlobalPermissions' seven fields to keys through one pointer-to-member table, so storage,
 * reading, printing and layer merging all walk the fields in the same order. Writing uses the map
 * form from permission_set_fields. Reading first tries the older list form with two Bools and
 * falls back to the map form. allDenied and allGranted are shared static records built by setting
 * all seven fields to one state.
 */
#include "permissions/GlobalPermissions.h"

#include "permissions/PermissionSetFields.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/ArgMap.h"

namespace {
using G = GlobalPermissions;
// Key order.
constexpr permission_set_fields::Field<G> kGlobalPermissionFields[] = {
    &G::m_canCreatePrivateRoom,
    &G::m_canCreatePublicRoom,
    &G::m_canSeeOtherUsersPropertiesPersonalDetails,
    &G::m_canChangePassword,
    &G::m_uiCanSeeTaskBoard,
    &G::m_uiCanSeeMeetingBoard,
    &G::m_canRenewWebApiAccessToken,
};
// Printed labels, index for index with the field table; toString pairs them by position.
constexpr const char* kLabels[] = {
    "m_canCreatePrivateRoom.name()",
    "m_canCreatePublicRoom.name()",
    "m_canSeeOtherUsersPropertiesPersonalDetails.name()",
    "m_canChangePassword.name()",
    "m_uiCanSeeTaskBoard.name()",
    "m_uiCanSeeMeetingBoard.name()",
    "m_canRenewWebApiAccessToken.name()",
};
// Keeps the two tables the same length, which toString's shared index relies on.
static_assert(std::size(kGlobalPermissionFields) == std::size(kLabels));

GlobalPermissions allGlobalPermissionsOf(PermissionState state)
{
    return GlobalPermissions(state, state, state, state, state, state, state);
}
} // namespace

GlobalPermissions::GlobalPermissions(PermissionState canCreatePrivateRoom, PermissionState canCreatePublicRoom,
                                     PermissionState canSeeOtherUsersPropertiesPersonalDetails,
                                     PermissionState canChangePassword, PermissionState uiCanSeeTaskBoard,
                                     PermissionState uiCanSeeMeetingBoard,
                                     PermissionState canRenewWebApiAccessToken)
    : m_canCreatePrivateRoom(canCreatePrivateRoom)
    , m_canCreatePublicRoom(canCreatePublicRoom)
    , m_canSeeOtherUsersPropertiesPersonalDetails(canSeeOtherUsersPropertiesPersonalDetails)
    , m_canChangePassword(canChangePassword)
    , m_uiCanSeeTaskBoard(uiCanSeeTaskBoard)
    , m_uiCanSeeMeetingBoard(uiCanSeeMeetingBoard)
    , m_canRenewWebApiAccessToken(canRenewWebApiAccessToken)
{
}

const GlobalPermissions& GlobalPermissions::allDenied()
{
    // Built once on the first call from seven Denied fields and returned by reference.
    static const GlobalPermissions value = allGlobalPermissionsOf(PermissionState::Denied);
    return value;
}

const GlobalPermissions& GlobalPermissions::allGranted()
{
    static const GlobalPermissions value = allGlobalPermissionsOf(PermissionState::Granted);
    return value;
}

QByteArray GlobalPermissions::toByteArray() const
{
    return permission_set_fields::toByteArray(*this, kGlobalPermissionFields);
}

bool GlobalPermissions::fromByteArray(const QByteArray& bytes, GlobalPermissions* target)
{
    // The older form: the two room-creation rights as Bools, all else granted.
    ArgList args;
    bool canCreatePrivateRoom = false;
    bool canCreatePublicRoom = false;
    // The list form is tried first, so bytes that read as an ArgList with Bools at 0 and 1 never
    // reach the map path.
    if (ArgList::fromByteArray(bytes, &args) && args.getBool(0, &canCreatePrivateRoom)
        && args.getBool(1, &canCreatePublicRoom)) {
        *target = allGranted();
        // Starts from allGranted, then replaces the two room-creation rights with the stored Bools
        // turned into PermissionState.
        target->m_canCreatePrivateRoom = PermissionState(canCreatePrivateRoom);
        target->m_canCreatePublicRoom = PermissionState(canCreatePublicRoom);
        return true;
    }

    ArgMap map;
    // Here readMap logs the failure, whereas the list attempt above fails silently.
    if (!permission_set_fields::readMap(bytes, &map))
        return false;
    // Writes all seven fields, so a key missing from the map resets that field to Inherited rather
    // than keeping *target's old value.
    permission_set_fields::readFrom(map, target, kGlobalPermissionFields);
    return true;
}

GlobalPermissions GlobalPermissions::fromByteArray(const QByteArray& bytes)
{
    GlobalPermissions result;
    // The bool is ignored; on failure, result keeps its default-constructed fields.
    fromByteArray(bytes, &result);
    return result;
}

std::span<const GlobalPermissions::Field> GlobalPermissions::fieldsInKeyOrder()
{
    return kGlobalPermissionFields;
}

QString GlobalPermissions::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("GlobalPermissions::toString"));
    for (std::size_t i = 0; i < std::size(kGlobalPermissionFields); ++i)
        builder.add(kLabels[i], (this->*kGlobalPermissionFields[i]).name());
    return builder.toString();
}
