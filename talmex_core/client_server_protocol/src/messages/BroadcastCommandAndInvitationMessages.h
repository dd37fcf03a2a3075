#pragma once

// Broadcasts, commands, audio frames and invitations.

#include "message_table/MessageTable.h"

#include <QByteArray>

namespace client_server_protocol {

// An audio frame a client sends inside a UDP datagram; never compressed.
#define TALMEX_TransmitAudioFrameCommand_MEMBERS(M) \
    M(QByteArray, serializedAudioFrame, wire::ByteArray, {}, Required, {}, "m_serializedAudioFrame.size()")
TALMEX_EVENT_CLASS(TransmitAudioFrameCommand, TALMEX_TransmitAudioFrameCommand_MEMBERS)

} // namespace client_server_protocol
