/*
 * Checks that the handler tables of the processor hold a handler for every listed request type.
 * Each test names a fixed set of NetworkMessageType values and looks each one up, as qint16, in
 * the list that handledRequestTypes returns. Every missing type fails its own expectation and
 * prints the type's name, so one run reports all unregistered requests rather than stopping at the
 * first.
 */
#include "NetworkMessageType.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include <gtest/gtest.h>

namespace handler_test {

// Every request of the text message, room and attachment groups has its
// handler in the session factory's tables.
TEST(HandlerTableTest, TheGroupsServeAllTheirRequests)
{
    using NT = client_server_protocol::NetworkMessageType;
    // The list is a one-way expectation: a handler added to the tables without a line here leaves
    // the test passing, but a handler dropped from the tables fails it.
    const NT::Value served[] = {
        NT::TextMessageSummaryChecksumsRequest, NT::TextMessagePagesRequest, NT::TextMessageIdToLastModifiedRequest,
        NT::TextMessagesRequest,
        NT::LatestTextMessagesInRoomRequest, NT::TextMessagesInRoomRequest, NT::CreateTextMessageRequest,
        NT::UpdateTextMessageRequest, NT::DeleteTextMessageRequest, NT::SetTextMessagesReadTimestampsRequest,
        NT::SetIssueAssigneesRequest, NT::SetTextMessageUserReactionRequest, NT::SetTextMessageTypeRequest,
        NT::SetTextMessagePriorityRequest, NT::SetIssueTypeRequest, NT::SetIssueStatusRequest,
        NT::SetMeetingDateTimeDurationRequest, NT::RoomsByRoomIdsRequest, NT::CreatePublicRoomRequest,
        NT::DeleteRoomRequest, NT::RenamePublicRoomRequest, NT::CreatePrivateRoomRequest, NT::SetRoomArchivedRequest,
        NT::SetPublicRoomModeratorRequest, NT::SetRoomPinnedRequest, NT::AddUserToPublicRoomRequest,
        NT::RemoveUserFromPublicRoomRequest, NT::SetRoomNotificationsMutedRequest,
        NT::SetAutoAddNewUsersToRoomRequest, NT::SetCanUsersSelfAddToRoomRequest,
        NT::SetCanUsersSelfRemoveFromRoomRequest, NT::ClonePublicRoomRequest, NT::AddUserToPublicRoomsRequest,
        NT::AttachmentSummaryChecksumsRequest, NT::AttachmentPagesRequest, NT::AttachmentIdToLastModifiedRequest,
        NT::UpdateAttachmentStateRequest, NT::AttachmentFileInfoRequest, NT::CreateAttachmentRequest,
        NT::AttachmentsRequest, NT::RenameAttachmentRequest, NT::DeleteAttachmentRequest,
        NT::SetAttachmentFileChecksumRequest, NT::MoveAttachmentToAnotherTextMessageRequest,
        NT::AppendAttachmentChunkRequest, NT::AttachmentChunkRequest, NT::AttachmentThumbnailRequest,
        NT::SetAttachmentThumbnailRequest,
    };
    // Fetched once before the loop; QList::contains then scans this whole list for each expected
    // type.
    const QList<qint16> handled = network_message_processor_impl::handledRequestTypes();
    // The cast matches the element type of the handled list; the streamed name tells which request
    // lacks a handler.
    for (NT::Value type : served)
        EXPECT_TRUE(handled.contains(qint16(type))) << NT(type).name().toStdString();
}

// The session, call, intercom, video and room-wide requests have theirs too.
TEST(HandlerTableTest, TheLiveRequestsAreServed)
{
    using NT = client_server_protocol::NetworkMessageType;
    // Same check as the test above, for the session, presence, call, intercom, video frame and
    // room-wide requests.
    const NT::Value served[] = {
        NT::SetUserSessionSettingsRequest, NT::PresenceStatusesRequest, NT::PingScoresRequest, NT::PingTimesRequest,
        NT::SetVoIPDeviceTokenRequest, NT::SetPushNotificationEncryptionKeyRequest, NT::SetIdleStateRequest,
        NT::SetPresenceStatusRequest, NT::UserSessionInfosRequest, NT::DeleteUserSessionRequest,
        NT::StartCallRequest, NT::EndCallRequest, NT::AcceptCallRequest, NT::SetRemoteControlEnabledRequest,
        NT::SetUserIntercomSummaryRequest, NT::UserIntercomSummariesRequest, NT::TransmitSvcVideoFrameRequest,
        NT::TransmitVideoFrameRequest, NT::SendScreenVideoFrameRequest, NT::KeyFrameForScreenSharingRequiredRequest,
        NT::SendNudgeRequest, NT::BroadcastTextMessageRequest, NT::ClearChatHistoryRequest,
        NT::TestPushNotificationRequest,
    };
    // A fresh copy of the same handled list, so each test stands on its own.
    const QList<qint16> handled = network_message_processor_impl::handledRequestTypes();
    for (NT::Value type : served)
        EXPECT_TRUE(handled.contains(qint16(type))) << NT(type).name().toStdString();
}

} // namespace handler_test
