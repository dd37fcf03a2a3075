#pragma once

// The sessions of the UDP relay load: talker i (0-based) is user i + 1 with a
// session id and key derived from its number, so the relay process and the
// load process agree on them without talking. All talk and listen in room 1.

#include "NetworkMessage.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace udp_relay_bench {

constexpr qint64 kRoomId = 1;

inline QByteArray derivedBytes(const char* what, int talker)
{
    const QByteArray text = QByteArray(what) + QByteArray::number(talker);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

inline qint64 userId(int talker)
{
    return talker + 1;
}

inline QByteArray userSessionId(int talker)
{
    return derivedBytes("udp-relay-bench-session-", talker);
}

inline QByteArray userSessionIdHash(int talker)
{
    return client_server_protocol::userSessionIdHash(userSessionId(talker));
}

inline QByteArray udpCryptKey(int talker)
{
    return derivedBytes("udp-relay-bench-key-", talker);
}

} // namespace udp_relay_bench
