/*
 * Collects the permission setting request handlers into one static table and hands it out as a
 * span, so the code that builds handlers by message type can search this group without naming its
 * classes.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/permissions/PermissionSettingRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

// One entry per handler class, each made by handlerEntry; the array has static storage, so the
// span returned below stays valid.
const RequestHandlerTableEntry kPermissionSettingHandlers[] = {
    handlerEntry<SetPersonalRoomPermissionsRequestHandler>(),
    handlerEntry<SetPersonalGlobalPermissionsRequestHandler>(),
    handlerEntry<SetSpecificRoomPermissionsRequestHandler>(),
    handlerEntry<SetBasicGlobalPermissionsRequestHandler>(),
    handlerEntry<BasicGlobalPermissionsRequestHandler>(),
    handlerEntry<SetBasicPublicRoomPermissionsRequestHandler>(),
    handlerEntry<BasicPublicRoomPermissionsRequestHandler>(),
    handlerEntry<SetBasicPrivateRoomPermissionsRequestHandler>(),
    handlerEntry<BasicPrivateRoomPermissionsRequestHandler>(),
};

} // namespace

// The table of the permission setting handlers.
std::span<const RequestHandlerTableEntry> permissionSettingHandlers()
{
    return kPermissionSettingHandlers;
}

} // namespace network_message_processor_impl
