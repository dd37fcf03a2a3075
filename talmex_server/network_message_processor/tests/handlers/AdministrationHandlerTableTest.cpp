/*
 * Checks that the session request-handler factory has a handler for each request type in a
 * hand-kept list of user, permission and server-option requests. Each missing type fails its own
 * expectation and is named in the failure message. A type that is added to the protocol but not to
 * this list is never checked here.
 */
#include "NetworkMessageType.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include <gtest/gtest.h>

namespace handler_test {

// Every request of the user, permission-layer and server-option groups has
// its handler in the session factory's tables.
TEST(AdministrationHandlerTableTest, TheGroupsServeAllTheirRequests)
{
    using NT = client_server_protocol::NetworkMessageType;
    // Only the types written here are checked. Removing the handler for one of them fails that
    // type's expectation and no other.
    const NT::Value served[] = {
        NT::CreateUserRequest, NT::SetUserNameRequest, NT::SetUserPasswordRequest, NT::SetUserProfileFieldsRequest,
        NT::SetUserAdminRoleRequest, NT::SetUserStatusRequest, NT::ForceUserToChangeItsPasswordRequest,
        NT::SearchUserRequest, NT::UsersByUserIdsRequest, NT::UserPictureRequest, NT::UserPicturesChecksumRequest,
        NT::SetUserPictureRequest, NT::UserThumbnailsRequest, NT::RenewWebApiAccessTokenRequest,
        NT::ImportUsersRequest, NT::SetPersonalRoomPermissionsRequest, NT::SetPersonalGlobalPermissionsRequest,
        NT::SetSpecificRoomPermissionsRequest, NT::SetBasicGlobalPermissionsRequest, NT::BasicGlobalPermissionsRequest,
        NT::SetBasicPublicRoomPermissionsRequest, NT::BasicPublicRoomPermissionsRequest,
        NT::SetBasicPrivateRoomPermissionsRequest, NT::BasicPrivateRoomPermissionsRequest,
        NT::SetUserSelfRegistrationOptionsRequest, NT::UserSelfRegistrationOptionsRequest,
        NT::SetSmtpServerOptionsRequest, NT::SmtpServerOptionsRequest, NT::SetPushNotificationOptionsRequest,
        NT::PushNotificationOptionsRequest, NT::SetServerSslOptionsRequest, NT::ServerSslOptionsRequest,
        NT::SetDirectoryServerOptionsRequest, NT::DirectoryServerOptionsRequest,
    };
    // handledRequestTypes returns the types as qint16, so each enum value is cast before the
    // lookup. The streamed name shows which type is missing.
    const QList<qint16> handled = network_message_processor_impl::handledRequestTypes();
    for (NT::Value type : served)
        EXPECT_TRUE(handled.contains(qint16(type))) << NT(type).name().toStdString();
}

} // namespace handler_test
