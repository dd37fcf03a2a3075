/*
 * Declares one handler class per user administration and look-up request, each adding to
 * AnsweringRequestHandler for its request type nothing but its inherited constructors. The
 * request-specific work lies in the answer overload for the same request type declared in the
 * included headers. The picture-setting, thumbnail and import handlers are declared in their own
 * headers, included here so that one include brings every user handler.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/users/UserAdministrationRequests.h"
#include "handlers/users/SetUserPictureRequestHandler.h"
#include "handlers/users/UserImport.h"
#include "handlers/users/UserLookupRequests.h"
#include "handlers/users/UserThumbnailsRequestHandler.h"

// The handlers of the user requests: administration, look-up, pictures,
// web-API token renewal (the import is hand-written beside its work).
namespace network_message_processor_impl {

// Marked final like its siblings, as none adds behaviour to derive from.
class CreateUserRequestHandler final : public AnsweringRequestHandler<CreateUserRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetUserNameRequestHandler final : public AnsweringRequestHandler<SetUserNameRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetUserPasswordRequestHandler final : public AnsweringRequestHandler<SetUserPasswordRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetUserProfileFieldsRequestHandler final : public AnsweringRequestHandler<SetUserProfileFieldsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetUserAdminRoleRequestHandler final : public AnsweringRequestHandler<SetUserAdminRoleRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetUserStatusRequestHandler final : public AnsweringRequestHandler<SetUserStatusRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer holds a temporary password that is shown to the administrator once and never again.
class ForceUserToChangeItsPasswordRequestHandler final
    : public AnsweringRequestHandler<ForceUserToChangeItsPasswordRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// The answers behind this handler and the next strip password hashes and may hide other users'
// personal details.
class SearchUserRequestHandler final : public AnsweringRequestHandler<SearchUserRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class UsersByUserIdsRequestHandler final : public AnsweringRequestHandler<UsersByUserIdsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Answers not found or not modified without sending picture bytes, when nothing is stored or the
// client's copy is current.
class UserPictureRequestHandler final : public AnsweringRequestHandler<UserPictureRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class UserPicturesChecksumRequestHandler final : public AnsweringRequestHandler<UserPicturesChecksumRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// The raw token exists only in the answer; the server stores just its digest.
class RenewWebApiAccessTokenRequestHandler final : public AnsweringRequestHandler<RenewWebApiAccessTokenRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
