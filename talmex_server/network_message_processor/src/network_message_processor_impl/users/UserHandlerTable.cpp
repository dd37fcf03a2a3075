/*
 * Lists the fifteen user request handlers as handlerEntry rows. They cover account creation and
 * import, edits of name, password, profile, admin role and status, search and lookup by ids,
 * pictures and thumbnails, and web API token renewal.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/users/UserRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

const RequestHandlerTableEntry kUserHandlers[] = {
    handlerEntry<CreateUserRequestHandler>(),
    handlerEntry<SetUserNameRequestHandler>(),
    handlerEntry<SetUserPasswordRequestHandler>(),
    handlerEntry<SetUserProfileFieldsRequestHandler>(),
    handlerEntry<SetUserAdminRoleRequestHandler>(),
    handlerEntry<SetUserStatusRequestHandler>(),
    handlerEntry<ForceUserToChangeItsPasswordRequestHandler>(),
    handlerEntry<SearchUserRequestHandler>(),
    handlerEntry<UsersByUserIdsRequestHandler>(),
    handlerEntry<UserPictureRequestHandler>(),
    handlerEntry<UserPicturesChecksumRequestHandler>(),
    handlerEntry<SetUserPictureRequestHandler>(),
    handlerEntry<UserThumbnailsRequestHandler>(),
    handlerEntry<RenewWebApiAccessTokenRequestHandler>(),
    handlerEntry<ImportUsersRequestHandler>(),
};

} // namespace

// The table of the user handlers.
std::span<const RequestHandlerTableEntry> userHandlers()
{
    // A view over an array with static storage; nothing is copied and the view stays valid for the
    // whole run.
    return kUserHandlers;
}

} // namespace network_message_processor_impl
