/*
 * Builds and reads the two-value ArgList forms of audio datagrams. The client's outer datagram and
 * the session message inside its ciphertext share the same pair of helpers and differ only in what
 * the two values mean.
 */
#include "impl/UdpAudioDatagram.h"

#include "serialization/ArgList.h"

namespace udp_datagram_processor_impl::udp_audio_datagram {

namespace {

bool readTwoByteArrays(const QByteArray& bytes, QByteArray* first, QByteArray* second)
{
    ArgList list;
    // Short-circuits left to right: bytes that do not parse as an ArgList, or where either of the
    // first two reads fails, yield false.
    return ArgList::fromByteArray(bytes, &list) && list.getByteArray(0, first) && list.getByteArray(1, second);
}

QByteArray twoByteArrays(const QByteArray& first, const QByteArray& second)
{
    ArgList list;
    list.append(first);
    list.append(second);
    return list.toByteArray();
}

} // namespace

bool readClientDatagram(const QByteArray& payload, QByteArray* userSessionIdHash, QByteArray* ciphertext)
{
    return readTwoByteArrays(payload, userSessionIdHash, ciphertext);
}

QByteArray clientDatagram(const QByteArray& userSessionIdHash, const QByteArray& ciphertext)
{
    return twoByteArrays(userSessionIdHash, ciphertext);
}

bool readSessionMessage(const QByteArray& plainText, QByteArray* userSessionId, QByteArray* messageBytes)
{
    return readTwoByteArrays(plainText, userSessionId, messageBytes);
}

QByteArray sessionMessage(const QByteArray& userSessionId, const QByteArray& messageBytes)
{
    return twoByteArrays(userSessionId, messageBytes);
}

} // namespace udp_datagram_processor_impl::udp_audio_datagram
