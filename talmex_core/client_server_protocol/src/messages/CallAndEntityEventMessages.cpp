/*
 * Defines the call, intercom-summary, attachment and text-message events and gathers them into one
 * message family. The intercom summary has a local wire helper that spreads one summary over five
 * list values, while attachments and text messages travel as serialiser byte forms through the
 * aliases below. Each TALMEX_DEFINE_MESSAGE line binds an event to its member list and so to these
 * helpers, and callAndEntityEventMessageFamily hands the class-info table to whoever builds the
 * registry.
 */
#include "messages/CallAndEntityEventMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/TextMessageSerializer.h"

#include <array>

namespace client_server_protocol {

namespace {

// User id, then the four peer sets in the summary's order.
struct UserIntercomSummaryWire {
    // Five list values per summary, the user id and four room-id lists; write must append and read
    // must consume exactly this many.
    static constexpr int kWidth = 5;
    static void write(ArgList& args, const UserIntercomSummary& summary)
    {
        args.append(summary.userId());
        // The order of peerSets sets the wire order, and read rebuilds the four IntercomPeers from
        // offsets 1 to 4 in that same order, so the two must change together.
        for (const IntercomPeers* peers : peerSets(summary))
            args.append(FlatSet<qint64>(peers->roomIds()).values());
    }
    static bool read(const ArgList& args, qint64 index, UserIntercomSummary* summary, ReadFailure* failure)
    {
        qint64 userId = 0;
        if (!wire::Int64::read(args, index, &userId, failure))
            return false;
        FlatSet<qint64> roomIds[4];
        // With index 10 the user id sits at 10 and the lists at 11 to 14; the first value that
        // fails returns false with the element reader's failure, before *summary is touched.
        for (qint64 at = 0; at < 4; ++at) {
            if (!wire::FlatSetInt64::read(args, index + 1 + at, &roomIds[at], failure))
                return false;
        }
        *summary = UserIntercomSummary(userId, IntercomPeers(roomIds[0].values()), IntercomPeers(roomIds[1].values()),
                                       IntercomPeers(roomIds[2].values()), IntercomPeers(roomIds[3].values()));
        return true;
    }

private:
    // The pointers point into summary and are valid only while it lives.
    static std::array<const IntercomPeers*, 4> peerSets(const UserIntercomSummary& summary)
    {
        return {&summary.peersToReceiveAudioFrom(), &summary.peersToStreamAudioTo(),
                &summary.peersToReceiveCameraFrom(), &summary.peersToStreamCameraTo()};
    }
};

using AttachmentBytesWire = wire::Serialized<AttachmentSerializer, Attachment>;
using TextMessageBytesWire = wire::FollowedByEmptyBytes<wire::Serialized<TextMessageSerializer, TextMessage>>;

} // namespace

// Covers two-, one- and zero-element peer lists for the round-trip test.
UserIntercomSummaryUpdatedEvent UserIntercomSummaryUpdatedEvent::sample()
{
    return UserIntercomSummaryUpdatedEvent(UserIntercomSummary(
        4, IntercomPeers({7, 9}), IntercomPeers({1}), IntercomPeers(), IntercomPeers({2, 3})));
}

// Created and updated events share one member list for attachments and one for text messages, so
// each pair reads and writes the same values.
TALMEX_DEFINE_MESSAGE(UserIntercomSummaryUpdatedEvent, TALMEX_UserIntercomSummaryUpdatedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(IncomingCallEvent, TALMEX_IncomingCallEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CallAcceptedEvent, TALMEX_CallAcceptedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CallEndedEvent, TALMEX_CallEndedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessageDeletedEvent, TALMEX_TextMessageDeletedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentCreatedEvent, TALMEX_AttachmentEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentUpdatedEvent, TALMEX_AttachmentEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentDeletedEvent, TALMEX_AttachmentDeletedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessageCreatedEvent, TALMEX_TextMessageEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessageUpdatedEvent, TALMEX_TextMessageEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kCallAndEntityEventFamily[] = {
    messageClassInfo<TextMessageDeletedEvent>(),
    messageClassInfo<AttachmentDeletedEvent>(),
    messageClassInfo<AttachmentCreatedEvent>(),
    messageClassInfo<AttachmentUpdatedEvent>(),
    messageClassInfo<TextMessageCreatedEvent>(),
    messageClassInfo<TextMessageUpdatedEvent>(),
    messageClassInfo<UserIntercomSummaryUpdatedEvent>(),
    messageClassInfo<IncomingCallEvent>(),
    messageClassInfo<CallAcceptedEvent>(),
    messageClassInfo<CallEndedEvent>(),
};
} // namespace

std::span<const MessageClassInfo> callAndEntityEventMessageFamily()
{
    return kCallAndEntityEventFamily;
}

} // namespace client_server_protocol
