/*
 * Strips password hashes from responses before they go out. withoutPasswordHashes switches on the
 * response type. For the three types that carry users, it builds a replacement whose users have
 * empty hashes, only when at least one user holds a hash. The helpers test a user list for any
 * hash and rebuild one user with an empty hash, keeping the other fields it passes.
 */
#include "network_message_processor_impl/PasswordHashScrubber.h"

#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <algorithm>
#include <memory>

namespace network_message_processor_impl {

namespace {

namespace csp = client_server_protocol;

bool holdsPasswordHash(const QList<User>& users)
{
    return std::any_of(users.begin(), users.end(), [](const User& user) { return !user.passwordHash().isEmpty(); });
}

User userWithoutPasswordHash(const User& user)
{
    // A null user is returned as it is rather than rebuilt into a non-null one.
    if (user.isNull())
        return user;
    return User(user.userId(), user.userName(), QString(), user.status(), user.isAdmin(), user.properties(),
                user.createdUtcMillis(), user.lastModifiedUtcMillis());
}

} // namespace

csp::Response* withoutPasswordHashes(csp::Response* response)
{
    if (response == nullptr)
        return nullptr;
    // Holding the input lets reset() delete the original once a replacement is built from it, and
    // release() hands back whichever object is held.
    std::unique_ptr<csp::Response> owned(response);
    switch (response->type().value()) {
    case csp::NetworkMessageType::CreateUserResponse: {
        const auto& created = static_cast<const csp::CreateUserResponse&>(*response);
        // The replacement's constructor arguments are read from the original before reset deletes
        // it.
        if (!created.createdUser().passwordHash().isEmpty())
            owned.reset(new csp::CreateUserResponse(created.requestId(), created.error(),
                                                    userWithoutPasswordHash(created.createdUser())));
        break;
    }
    case csp::NetworkMessageType::UsersByUserIdsResponse: {
        const auto& byIds = static_cast<const csp::UsersByUserIdsResponse&>(*response);
        if (holdsPasswordHash(byIds.users().users())) {
            // A copy is scrubbed, so the original stays intact until reset replaces it.
            UserSet users = byIds.users();
            users.clearPasswordHashes();
            owned.reset(new csp::UsersByUserIdsResponse(byIds.requestId(), users));
        }
        break;
    }
    case csp::NetworkMessageType::SearchUserResponse: {
        const auto& found = static_cast<const csp::SearchUserResponse&>(*response);
        if (holdsPasswordHash(found.foundUsers())) {
            QList<User> users;
            users.reserve(found.foundUsers().size());
            // Users are rebuilt in order, so the found list keeps its order and size.
            for (const User& user : found.foundUsers())
                users.append(userWithoutPasswordHash(user));
            owned.reset(new csp::SearchUserResponse(found.requestId(), csp::FoundUserList(users)));
        }
        break;
    }
    default:
        break;
    }
    return owned.release();
}

} // namespace network_message_processor_impl
