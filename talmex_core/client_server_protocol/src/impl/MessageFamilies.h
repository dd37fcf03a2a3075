/*
 * Declares one accessor per family of message classes, each returning a span over that family's
 * MessageClassInfo rows, which the registry walks to fill its table by type number.
 */
#pragma once

#include <span>

// One function per family of message classes; each returns the family's
// rows. MessageRegistry.cpp names them all.
namespace client_server_protocol {

// Only declared here, so the spans can be named without this header needing the full row type;
// code that reads the rows must include its definition.
struct MessageClassInfo;

// Each span must point at rows that live for the whole program, because the registry keeps
// pointers to them in a static table. A type number used by two rows, in one family or across
// families, is reported as an error, and only the first row seen is kept.
std::span<const MessageClassInfo> connectionUpkeepMessageFamily();
std::span<const MessageClassInfo> serverErrorAndLookupMessageFamily();
std::span<const MessageClassInfo> sessionSettingsAndPresenceMessageFamily();
std::span<const MessageClassInfo> textMessagePagingMessageFamily();
std::span<const MessageClassInfo> userAdministrationMessageFamily();
std::span<const MessageClassInfo> broadcastCommandAndInvitationMessageFamily();
std::span<const MessageClassInfo> videoFrameAndTestEmailMessageFamily();
std::span<const MessageClassInfo> loginAndTextMessageRequestFamily();
std::span<const MessageClassInfo> handshakeAndUdpKeyMessageFamily();
std::span<const MessageClassInfo> loginResponseAndSyncMessageFamily();
std::span<const MessageClassInfo> callAndEntityEventMessageFamily();
std::span<const MessageClassInfo> roomAdministrationMessageFamily();
std::span<const MessageClassInfo> basicPermissionAndCallMessageFamily();
std::span<const MessageClassInfo> permissionTokenAndPingResponseFamily();
std::span<const MessageClassInfo> remoteControlVideoAndCallMessageFamily();
std::span<const MessageClassInfo> changeEventMessageFamily();
std::span<const MessageClassInfo> selfRegistrationMessageFamily();
std::span<const MessageClassInfo> passwordPermissionAndSessionMessageFamily();
std::span<const MessageClassInfo> messageAttributeAndCrashReportMessageFamily();
std::span<const MessageClassInfo> importClearHistoryAndBroadcastMessageFamily();
std::span<const MessageClassInfo> serverOptionMessageFamily();
std::span<const MessageClassInfo> creationAndSyncResponseMessageFamily();
std::span<const MessageClassInfo> attachmentTransferMessageFamily();
std::span<const MessageClassInfo> byIdPictureAndIntercomResponseMessageFamily();
// Every function declared here must also be listed in the family array in MessageRegistry.cpp, or
// its classes stay unknown to the registry.
std::span<const MessageClassInfo> searchPicturePresenceMessageFamily();

} // namespace client_server_protocol
