#pragma once

#include <QByteArray>

// The byte forms of intercom audio datagrams. A client sends an ArgList of
// its session-id hash and a ciphertext; the ciphertext, and everything the
// server sends, is the AES-256-CTR encryption of a session message: an
// ArgList of a full session id and one protocol message's bytes. Values
// beyond the first two of either list are ignored.
namespace udp_datagram_processor_impl::udp_audio_datagram {

// The largest payload one UDP datagram carries over IPv4 (65,535 less the
// IP and UDP headers). A datagram's message can hold no more, inflated or
// not, and nothing larger can be sent on.
constexpr qsizetype kMaxPayloadSize = 65507;

// The two values of a client datagram; false when the payload does not start
// with them.
bool readClientDatagram(const QByteArray& payload, QByteArray* userSessionIdHash, QByteArray* ciphertext);
QByteArray clientDatagram(const QByteArray& userSessionIdHash, const QByteArray& ciphertext);

// The plain text of a ciphertext; false when it does not start with a session
// id and a message.
bool readSessionMessage(const QByteArray& plainText, QByteArray* userSessionId, QByteArray* messageBytes);
QByteArray sessionMessage(const QByteArray& userSessionId, const QByteArray& messageBytes);

} // namespace udp_datagram_processor_impl::udp_audio_datagram
