/*
 * Gives each user administration message class its definition and gathers their class info into
 * one family table that the registry reads. The class bodies come from TALMEX_DEFINE_MESSAGE
 * expanded over the member lists in the header, with a flag argument per class whose effect lives
 * in that macro. LenientUserPropertiesBytes is the wire codec named by the CreateUserRequest
 * member list, so it has to be declared before the definitions that expand that list.
 */
#include "messages/UserAdministrationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

// The user properties of a creation request: a missing or mistyped value is
// no failure, the properties then come from empty bytes (the defaults).
struct LenientUserPropertiesBytes {
    // The properties take a single value of the list: the bytes that write appends.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const UserProperties& value) { args.append(value.toByteArray()); }
    static bool read(const ArgList& args, qint64 index, UserProperties* value, ReadFailure*)
    {
        QByteArray bytes;
        // Clearing after a failed read sends a missing index and a non-ByteArray value to
        // fromByteArray as the same empty bytes, whatever getByteArray left behind.
        if (!args.getByteArray(index, &bytes))
            bytes.clear();
        *value = UserProperties::fromByteArray(bytes);
        // Since read never fails, a CreateUserRequest list that ends right after the password
        // still reads, with default properties.
        return true;
    }
};

TALMEX_DEFINE_MESSAGE(CreateUserRequest, TALMEX_CreateUserRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserNameRequest, TALMEX_SetUserNameRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserPasswordRequest, TALMEX_SetUserPasswordRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(PingScoresRequest, TALMEX_PingScoresRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PingTimesRequest, TALMEX_PingTimesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserProfileFieldsRequest, TALMEX_SetUserProfileFieldsRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserProfileFieldsResponse, TALMEX_SetUserProfileFieldsResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserAdminRoleRequest, TALMEX_SetUserAdminRoleRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserAdminRoleResponse, TALMEX_SetUserAdminRoleResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserStatusRequest, TALMEX_SetUserStatusRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserStatusResponse, TALMEX_SetUserStatusResponse_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kUserAdministrationFamily[] = {
    messageClassInfo<CreateUserRequest>(),
    messageClassInfo<SetUserNameRequest>(),
    messageClassInfo<SetUserPasswordRequest>(),
    messageClassInfo<PingScoresRequest>(),
    messageClassInfo<PingTimesRequest>(),
    messageClassInfo<SetUserProfileFieldsRequest>(),
    messageClassInfo<SetUserProfileFieldsResponse>(),
    messageClassInfo<SetUserAdminRoleRequest>(),
    messageClassInfo<SetUserAdminRoleResponse>(),
    messageClassInfo<SetUserStatusRequest>(),
    messageClassInfo<SetUserStatusResponse>(),
};
} // namespace

// The span views a namespace-scope array, so it stays valid for the whole program run.
std::span<const MessageClassInfo> userAdministrationMessageFamily()
{
    return kUserAdministrationFamily;
}

} // namespace client_server_protocol
