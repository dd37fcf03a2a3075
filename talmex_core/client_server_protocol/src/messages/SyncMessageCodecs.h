#pragma once

// Codecs shared by the creation, synchronisation, paging and transfer
// message families. Included only by their sources.

#include "impl/MessageCodec.h"

#include "pages/EntityIdRange.h"
#include "sets/FlatSet.h"

#include <QByteArray>
#include <QtEndian>

namespace client_server_protocol::sync_wire {

// A member whose type derives from the type its serialiser writes.
template <typename Serializer, typename Base, typename Member>
struct SerializedBase {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const Member& value)
    {
        args.append(Serializer::toByteArray(static_cast<const Base&>(value)));
    }
    static bool read(const ArgList& args, qint64 index, Member* value, ReadFailure* failure)
    {
        Base base;
        if (!wire::Serialized<Serializer, Base>::read(args, index, &base, failure))
            return false;
        *value = base;
        return true;
    }
};

// A range as its first and last id; the null flag does not travel, so a
// range read back is never null.
struct IdRangeWire {
    static constexpr int kWidth = 2;
    static void write(ArgList& args, const EntityIdRange& value)
    {
        args.append(value.firstEntityId());
        args.append(value.lastEntityId());
    }
    static bool read(const ArgList& args, qint64 index, EntityIdRange* value, ReadFailure* failure)
    {
        qint64 first = 0;
        qint64 last = 0;
        if (!wire::Int64::read(args, index, &first, failure) || !wire::Int64::read(args, index + 1, &last, failure))
            return false;
        *value = EntityIdRange(first, last);
        return true;
    }
};

// An id that reads as -1, without a record, when it is missing or of another type.
struct LenientIdWire {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, qint64 value) { args.append(value); }
    static bool read(const ArgList& args, qint64 index, qint64* value, ReadFailure*)
    {
        if (!args.getInt64(index, value))
            *value = -1;
        return true;
    }
};

// An id set as one ByteArray of 8-byte little-endian ids, ascending, with no
// count in front. Reading takes the whole 8-byte ids the bytes hold and drops
// 1 to 7 bytes left over; the ids are sorted and freed of repeats.
struct PackedIdSet {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const FlatSet<qint64>& value)
    {
        QByteArray bytes(value.size() * qsizetype(sizeof(qint64)), Qt::Uninitialized);
        char* out = bytes.data();
        for (const qint64 id : value.values()) {
            qToLittleEndian(id, out);
            out += sizeof(qint64);
        }
        args.append(bytes);
    }
    static bool read(const ArgList& args, qint64 index, FlatSet<qint64>* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        QList<qint64> ids;
        // The bytes are present, so this count is bounded by what was received.
        ids.reserve(bytes.size() / qsizetype(sizeof(qint64)));
        for (qsizetype at = 0; at + qsizetype(sizeof(qint64)) <= bytes.size(); at += sizeof(qint64))
            ids.append(qFromLittleEndian<qint64>(bytes.constData() + at));
        *value = FlatSet<qint64>(ids);
        return true;
    }
};

// A message read with its error slot (index 1) emptied: the slot must be a
// ByteArray, but what it holds is dropped (NoError). The value count stays.
template <typename M>
M readDroppingErrorSlot(const ArgList& args, ReadFailure* failure)
{
    QByteArray slot;
    if (!args.getByteArray(1, &slot) || slot.isEmpty())
        return MessageCodec::read<M>(args, NoFlags, failure);
    ArgList fromSlot = args;
    fromSlot.remove(0);
    ArgList afterSlot = fromSlot;
    afterSlot.remove(0);
    const QByteArray all = args.toByteArray();
    ArgList emptySlot;
    emptySlot.append(QByteArray());
    ArgList withEmptySlot;
    ArgList::fromByteArray(all.left(all.size() - fromSlot.toByteArray().size()) + emptySlot.toByteArray()
                               + afterSlot.toByteArray(),
                           &withEmptySlot);
    return MessageCodec::read<M>(withEmptySlot, NoFlags, failure);
}

// The request id, an empty error slot, then the members: the slot is empty
// whatever error the object holds.
template <typename M>
ArgList writeWithEmptyErrorSlot(const M& message)
{
    ArgList members = MessageCodec::toArgs(message, NoErrorSlot);
    members.remove(0);
    ArgList head;
    head.append(message.requestId());
    head.append(QByteArray());
    ArgList all;
    ArgList::fromByteArray(head.toByteArray() + members.toByteArray(), &all);
    return all;
}

} // namespace client_server_protocol::sync_wire

// Defines a table-built response that writes an (always empty) error slot
// but drops whatever a received slot holds.
#define TALMEX_DEFINE_ERROR_DROPPING_MESSAGE(Name, MEMBERS)                                              \
    template <typename Self, typename Visitor>                                                           \
    void Name::visitMembers([[maybe_unused]] Self& self, [[maybe_unused]] Visitor& visitor)              \
    {                                                                                                    \
        MEMBERS(TALMEX_MSG_VISIT)                                                                        \
    }                                                                                                    \
    Name Name::fromArgs(const ArgList& args)                                                             \
    {                                                                                                    \
        ::client_server_protocol::ReadFailure failure;                                                   \
        Name message = ::client_server_protocol::sync_wire::readDroppingErrorSlot<Name>(args, &failure); \
        if (failure.failed())                                                                            \
            qCritical() << "Wrong args:" << args.toString();                                             \
        return message;                                                                                  \
    }                                                                                                    \
    ArgList Name::toArgs() const { return ::client_server_protocol::sync_wire::writeWithEmptyErrorSlot(*this); } \
    QString Name::toString() const                                                                       \
    {                                                                                                    \
        return ::client_server_protocol::MessageCodec::toString(*this, "client_server_protocol::" #Name "::toString", 0); \
    }
