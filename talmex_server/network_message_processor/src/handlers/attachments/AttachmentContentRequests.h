#pragma once

#include "handlers/HandlerScope.h"

#include "messages/AttachmentTransferMessages.h"

#include <memory>

// The answers to the requests that move attachment contents: appending an
// uploaded chunk, reading a chunk for download and reading and writing the
// thumbnail. The scope's file store keeps the files and rules on offsets and
// sizes; the attachment records are read and written through the engine.
namespace network_message_processor_impl {

using client_server_protocol::AppendAttachmentChunkRequest;
using client_server_protocol::AppendAttachmentChunkResponse;
using client_server_protocol::AttachmentChunkRequest;
using client_server_protocol::AttachmentChunkResponse;
using client_server_protocol::AttachmentThumbnailRequest;
using client_server_protocol::AttachmentThumbnailResponse;
using client_server_protocol::SetAttachmentThumbnailRequest;
using client_server_protocol::SetAttachmentThumbnailResponse;

std::unique_ptr<AppendAttachmentChunkResponse> answer(const HandlerScope& scope,
                                                       const AppendAttachmentChunkRequest& request);
// At most AttachmentChunkRequest::DefaultDataChunkLength bytes per answer; a
// negative offset or length is refused.
std::unique_ptr<AttachmentChunkResponse> answer(const HandlerScope& scope, const AttachmentChunkRequest& request);
std::unique_ptr<AttachmentThumbnailResponse> answer(const HandlerScope& scope,
                                                     const AttachmentThumbnailRequest& request);
std::unique_ptr<SetAttachmentThumbnailResponse> answer(const HandlerScope& scope,
                                                        const SetAttachmentThumbnailRequest& request);

} // namespace network_message_processor_impl
