#pragma once

#include "handlers/HandlerScope.h"

#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"

#include "attachment/Attachment.h"

#include <functional>
#include <memory>

// The answers to the requests about attachment records: creation, listing,
// checksums, renaming, moving, deletion and the upload state. The file
// contents move through the attachment content requests.
namespace network_message_processor_impl {

using client_server_protocol::AttachmentFileInfoRequest;
using client_server_protocol::AttachmentFileInfoResponse;
using client_server_protocol::AttachmentIdToLastModifiedRequest;
using client_server_protocol::AttachmentIdToLastModifiedResponse;
using client_server_protocol::AttachmentPagesRequest;
using client_server_protocol::AttachmentPagesResponse;
using client_server_protocol::AttachmentsRequest;
using client_server_protocol::AttachmentsResponse;
using client_server_protocol::AttachmentSummaryChecksumsRequest;
using client_server_protocol::AttachmentSummaryChecksumsResponse;
using client_server_protocol::CreateAttachmentRequest;
using client_server_protocol::CreateAttachmentResponse;
using client_server_protocol::DeleteAttachmentRequest;
using client_server_protocol::DeleteAttachmentResponse;
using client_server_protocol::MoveAttachmentToAnotherTextMessageRequest;
using client_server_protocol::MoveAttachmentToAnotherTextMessageResponse;
using client_server_protocol::RenameAttachmentRequest;
using client_server_protocol::RenameAttachmentResponse;
using client_server_protocol::SetAttachmentFileChecksumRequest;
using client_server_protocol::SetAttachmentFileChecksumResponse;
using client_server_protocol::UpdateAttachmentStateRequest;
using client_server_protocol::UpdateAttachmentStateResponse;

// The states a client may set: those of its own side of the transfer. The
// server-side states (verification under way, failed, mismatch, ready) are
// set by the file store alone.
bool isClientSideAttachmentState(AttachmentState state);

// The members of an attachment a request may change.
struct AttachmentChangeableFields {
    AttachmentState attachmentState;
    QString fileName;
    QByteArray fileChecksum;
    AttachmentProperties properties;
};

// A new record of the attachment with the change applied and modified now;
// ids, size and creation time stay.
Attachment changedAttachment(const Attachment& attachment,
                             const std::function<void(AttachmentChangeableFields&)>& change);

std::unique_ptr<AttachmentSummaryChecksumsResponse> answer(const HandlerScope& scope,
                                                            const AttachmentSummaryChecksumsRequest& request);
std::unique_ptr<AttachmentPagesResponse> answer(const HandlerScope& scope, const AttachmentPagesRequest& request);
std::unique_ptr<AttachmentIdToLastModifiedResponse> answer(const HandlerScope& scope,
                                                            const AttachmentIdToLastModifiedRequest& request);
std::unique_ptr<UpdateAttachmentStateResponse> answer(const HandlerScope& scope,
                                                       const UpdateAttachmentStateRequest& request);
// Needs the scope's file store.
std::unique_ptr<AttachmentFileInfoResponse> answer(const HandlerScope& scope, const AttachmentFileInfoRequest& request);
std::unique_ptr<CreateAttachmentResponse> answer(const HandlerScope& scope, const CreateAttachmentRequest& request);
std::unique_ptr<AttachmentsResponse> answer(const HandlerScope& scope, const AttachmentsRequest& request);
std::unique_ptr<RenameAttachmentResponse> answer(const HandlerScope& scope, const RenameAttachmentRequest& request);
std::unique_ptr<DeleteAttachmentResponse> answer(const HandlerScope& scope, const DeleteAttachmentRequest& request);
std::unique_ptr<SetAttachmentFileChecksumResponse> answer(const HandlerScope& scope,
                                                           const SetAttachmentFileChecksumRequest& request);
std::unique_ptr<MoveAttachmentToAnotherTextMessageResponse> answer(
    const HandlerScope& scope, const MoveAttachmentToAnotherTextMessageRequest& request);

} // namespace network_message_processor_impl
