/*
 * Instantiates the codecs for the basic permission, notification, token, assignee, attachment-move
 * and call messages declared in the header. It then lists all eighteen classes in one family,
 * which basicPermissionAndCallMessageFamily returns as a span. The PermissionSetCodec include
 * serves the permission-set members, which travel as wire::PermissionSetBytes.
 */
#include "messages/BasicPermissionAndCallMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/PermissionSetCodec.h"

namespace client_server_protocol {

// Five requests are built with NoRequestIdEntry: the three permission setters, the mute request
// and the attachment move. Every other request and all seven responses use NoFlags. Moving a
// message between these groups changes how the codec treats its argument list, so both ends must
// be built from the same flag.
TALMEX_DEFINE_MESSAGE(BasicGlobalPermissionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(BasicPublicRoomPermissionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(BasicPrivateRoomPermissionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetBasicGlobalPermissionsRequest, TALMEX_SetBasicGlobalPermissionsRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetBasicPublicRoomPermissionsRequest, TALMEX_SetBasicPublicRoomPermissionsRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetBasicPrivateRoomPermissionsRequest, TALMEX_SetBasicPrivateRoomPermissionsRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetRoomNotificationsMutedRequest, TALMEX_SetRoomNotificationsMutedRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(RenewWebApiAccessTokenRequest, TALMEX_RenewWebApiAccessTokenRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIssueAssigneesRequest, TALMEX_SetIssueAssigneesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(MoveAttachmentToAnotherTextMessageRequest,
                      TALMEX_MoveAttachmentToAnotherTextMessageRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(StartCallRequest, TALMEX_StartCallRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetBasicGlobalPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetBasicPublicRoomPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetRoomNotificationsMutedResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIssueAssigneesResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetBasicPrivateRoomPermissionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(MoveAttachmentToAnotherTextMessageResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(StartCallResponse, TALMEX_NO_MEMBERS, NoFlags)

namespace {
// Eleven requests, then seven responses. The three permission queries have no response class in
// this family. Each listed response carries no members, so a reply can report only through the
// error every Response holds.
const MessageClassInfo kBasicPermissionAndCallFamily[] = {
    messageClassInfo<BasicGlobalPermissionsRequest>(),
    messageClassInfo<BasicPublicRoomPermissionsRequest>(),
    messageClassInfo<BasicPrivateRoomPermissionsRequest>(),
    messageClassInfo<SetBasicGlobalPermissionsRequest>(),
    messageClassInfo<SetBasicPublicRoomPermissionsRequest>(),
    messageClassInfo<SetBasicPrivateRoomPermissionsRequest>(),
    messageClassInfo<SetRoomNotificationsMutedRequest>(),
    messageClassInfo<RenewWebApiAccessTokenRequest>(),
    messageClassInfo<SetIssueAssigneesRequest>(),
    messageClassInfo<MoveAttachmentToAnotherTextMessageRequest>(),
    messageClassInfo<StartCallRequest>(),
    messageClassInfo<SetBasicGlobalPermissionsResponse>(),
    messageClassInfo<SetBasicPublicRoomPermissionsResponse>(),
    messageClassInfo<SetRoomNotificationsMutedResponse>(),
    messageClassInfo<SetIssueAssigneesResponse>(),
    messageClassInfo<SetBasicPrivateRoomPermissionsResponse>(),
    messageClassInfo<MoveAttachmentToAnotherTextMessageResponse>(),
    messageClassInfo<StartCallResponse>(),
};
} // namespace

// Returns a view of the static array above, valid for the whole program, with entries in the
// array's order.
std::span<const MessageClassInfo> basicPermissionAndCallMessageFamily()
{
    return kBasicPermissionAndCallFamily;
}

} // namespace client_server_protocol
