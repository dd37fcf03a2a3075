/*
 * Checks, for several kinds of answer, that OutgoingMessage::measure gives an upper bound on the
 * frame that will actually be sent, and one no more than kAnswerOverhead above it. Each case
 * builds a fresh heap message through its factory. The test owns that message while an
 * OutgoingMessage gets a clone to encode. The cases cover a small ping, empty and full-length
 * attachment chunks, a long list whose arguments are written ahead, and a chunk refused with error
 * text.
 */
#include "messages/AttachmentTransferMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "tcp_connection_impl/OutgoingMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace csp = client_server_protocol;
using tcp_connection_impl::OutgoingMessage;

namespace {

// m_name becomes the suffix of the instantiated test's name. m_make returns a new message each
// call, which the caller must delete.
struct MeasureCase {
    const char* m_name;
    std::function<csp::NetworkMessage*()> m_make;
};

const MeasureCase kMeasureCases[] = {
    {"Ping", [] { return new csp::PingResponse(7, 1, 2); }},
    {"EmptyChunk", [] { return new csp::AttachmentChunkResponse(7, csp::ResponseError(), 3, 0, QByteArray()); }},
    {"WholeChunk",
     [] {
         return new csp::AttachmentChunkResponse(7, csp::ResponseError(), 3, 2048000,
                                                 QByteArray(csp::AttachmentChunkRequest::DefaultDataChunkLength, 'c'));
     }},
    {"RoomsWrittenAhead",
     [] {
         QList<qint64> roomIds;
         for (qint64 id = 1; id <= 2000; ++id)
             roomIds.append(id);
         auto* message = new csp::AddUserToPublicRoomsResponse(7, roomIds);
         // Arguments written before measuring, so measure must also hold for a message whose
         // argument bytes already exist.
         message->writeArgsAhead();
         return message;
     }},
    {"RefusedChunk",
     [] {
         return new csp::AttachmentChunkResponse(7, csp::ResponseError(QStringLiteral("no such file")), 3, 0,
                                                 QByteArray());
     }},
};

class OutgoingMessageMeasureTest : public ::testing::TestWithParam<MeasureCase> {};

} // namespace

// What an answer is counted for, before its frame is made, is at least the
// frame's size and little more, whichever way it is told.
TEST_P(OutgoingMessageMeasureTest, MeasureBoundsTheFrame)
{
    const std::unique_ptr<csp::NetworkMessage> message(GetParam().m_make());
    const qint64 measured = OutgoingMessage::measure(*message);
    // Given a clone, so the message that was measured stays owned by the unique_ptr above.
    const OutgoingMessage outgoing(message->clone());
    const qint64 frameSize = outgoing.frameBytes(false).size();
    EXPECT_GE(measured, frameSize);
    // The measure may overshoot by at most kAnswerOverhead and must never undershoot.
    EXPECT_LE(measured, frameSize + OutgoingMessage::kAnswerOverhead);
}

// Names each run from m_name, for example
// Messages/OutgoingMessageMeasureTest.MeasureBoundsTheFrame/Ping.
INSTANTIATE_TEST_SUITE_P(Messages, OutgoingMessageMeasureTest, ::testing::ValuesIn(kMeasureCases),
                         [](const ::testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.m_name); });
