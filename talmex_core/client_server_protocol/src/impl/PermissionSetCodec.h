#pragma once

// A permission set (GlobalPermissions or RoomPermissions) as one ByteArray of
// its own byte form. The bytes are parsed strictly into a set that starts
// with every state Inherited; bytes the set refuses fail the message.

#include "impl/MessageCodec.h"

namespace client_server_protocol::wire {

template <typename Set>
struct PermissionSetBytes {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const Set& value) { args.append(value.toByteArray()); }
    static bool read(const ArgList& args, qint64 index, Set* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!ByteArray::read(args, index, &bytes, failure))
            return false;
        Set parsed;
        if (!Set::fromByteArray(bytes, &parsed)) {
            *failure = {kByteArrayName, index};
            return false;
        }
        *value = parsed;
        return true;
    }
};

} // namespace client_server_protocol::wire
