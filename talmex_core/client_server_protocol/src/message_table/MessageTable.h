#pragma once

#include "NetworkMessage.h"

// The message-class table: every message class of the protocol is one row.
//
// How to add a family (the classes of one topic, one header and one source;
// the families in messages/ already hold some classes of their topics, so
// add rows there when the topic exists):
//
// 1. messages/RoomMessages.h: include "message_table/MessageTable.h" and the
//    member types. Per class, list its members in wire order, then declare it
//    with the macro of its base (request, response, or event for events,
//    broadcasts and commands):
//
//      #define TALMEX_RenameRoomRequest_MEMBERS(M)  (a backslash ends each line)
//          M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")
//          M(QString, roomName, wire::String, {}, Required, {}, "m_roomName")
//          M(qint16, limit, wire::Int16, 0, AtLeast(4), 10, "m_limit")
//      TALMEX_REQUEST_CLASS(RenameRoomRequest, TALMEX_RenameRoomRequest_MEMBERS)
//
//    Member columns: M(type, name, codec, null default, read rule, absent
//    default, label).
//      type      the C++ type (a type with a comma needs an alias first, and
//                so does a codec: `using RoomIdsWire = ...;` in the source);
//                the member is m_<name>, its getter <name>().
//      codec     how the member travels (impl/MessageCodec.h; add a codec
//                there for a new shape): one tagged value (wire::Int64,
//                wire::String, ...); wire::Enum8<UserStatus> or Enum16 (through
//                fromInt); wire::CastEnum8<E, conversion>; wire::FlatSetInt64;
//                wire::SortedInt16List; wire::HostPortPair (two values);
//                wire::Record<SmtpServerOptions> (its own byte form);
//                wire::Serialized<Serializer, T> (bytes the serialiser refuses
//                fail the message); wire::FollowedByEmptyBytes<Codec> (then an
//                unused empty ByteArray).
//      null default   the member's value in the null form and after the error
//                constructor.
//      read rule Required; AtLeast(N): read only when the list holds N or more
//                values; Exactly(N): only when it holds exactly N.
//      absent default the value taken when the rule says the value is not read.
//      label     the debug-text label. The suffix chooses how it prints:
//                ".size()", ".length()", ".name()", ".toString()"; a plain
//                label prints the value (byte arrays as lower-case hex, id sets
//                as {1,2}). nullptr leaves the member out (passwords).
//    Extra declarations (a nested enumeration, a conversion function, a
//    checkRead hook) go after the members macro; they open the class body.
//    A class without members uses TALMEX_NO_MEMBERS; an event without members
//    is declared with TALMEX_EMPTY_EVENT_CLASS.
//
// 2. messages/RoomMessages.cpp: include "impl/MessageCodec.h" and define each
//    class with TALMEX_DEFINE_MESSAGE(Name, members, flags). Flags are
//    MessageFlag values or'ed together: NoErrorSlot (a response that writes no
//    error value), LogReaderError (log the reader's error text instead of
//    "Wrong args:"), NoRequestIdEntry, RequestIdLabel ("m_requestId"),
//    NoNullEntry, IsNullLabel ("isNull()"); NoFlags otherwise.
//    A class may declare `static bool checkRead(Name& message)`: it runs after
//    a successful read and refuses the message (null form) by returning false,
//    logging its own record. A class that writes one operation by hand (a
//    reader of two layouts, a text in another order) defines the others with
//    TALMEX_DEFINE_MESSAGE_MEMBERS, _FROM_ARGS, _TO_ARGS and _TO_STRING, the
//    four parts of TALMEX_DEFINE_MESSAGE. Then list the family's classes:
//
//      const MessageClassInfo kRoomFamily[] = {
//          messageClassInfo<RenameRoomRequest>(), ...};
//      std::span<const MessageClassInfo> roomMessageFamily() { return kRoomFamily; }
//
// 3. Declare roomMessageFamily() in impl/MessageFamilies.h and add it to the
//    list in impl/MessageRegistry.cpp. That one list names every family, so
//    no class depends on a static initialiser that the linker may drop. The
//    registry behind the factory, clone() and createErrorResponse() is filled
//    from it, and the round-trip test walks every class registered there.
//
// An irregular class is written by hand: derive from Request, Response or
// NetworkMessage, give it `static constexpr NetworkMessageType::Value kType`,
// set that type in every constructor, provide a constructor from NullForm
// (the null form), fromArgs (static, returning the class by value, the null
// form on a bad list), toArgs, toString, the error constructor (responses)
// and `static Name sample()` (a non-null message for the round-trip test),
// and register it the same way. It may still reuse the codecs.

class ArgList;

namespace client_server_protocol {

struct MessageCodec;

// Tag of the constructor of the null form.
struct NullForm {};

} // namespace client_server_protocol

#define TALMEX_NO_MEMBERS(M)

#define TALMEX_MSG_MEMBER_DECLARE(Type, name, codec, nullDefault, rule, absent, label) \
public:                                                                               \
    const Type& name() const { return m_##name; }                                     \
                                                                                      \
private:                                                                              \
    Type m_##name = nullDefault;

#define TALMEX_MSG_PARAM(Type, name, ...) , const Type& name
#define TALMEX_MSG_INIT(Type, name, ...) , m_##name(name)
#define TALMEX_MSG_DROP_FIRST(...) TALMEX_MSG_DROP_FIRST_I(__VA_ARGS__)
#define TALMEX_MSG_DROP_FIRST_I(first, ...) __VA_ARGS__

#define TALMEX_MESSAGE_BODY(Name, MEMBERS)                                                 \
public:                                                                                    \
    static constexpr ::client_server_protocol::NetworkMessageType::Value kType =           \
        ::client_server_protocol::NetworkMessageType::Name;                                \
    static Name fromArgs(const ArgList& args);                                             \
    ArgList toArgs() const override;                                                       \
    QString toString() const override;                                                     \
                                                                                           \
private:                                                                                   \
    friend struct ::client_server_protocol::MessageCodec;                                  \
    template <typename Self, typename Visitor>                                             \
    static void visitMembers(Self& self, Visitor& visitor);                                \
    MEMBERS(TALMEX_MSG_MEMBER_DECLARE)                                                     \
public:

#define TALMEX_REQUEST_CLASS(Name, MEMBERS, ...)                                                  \
    class Name final : public ::client_server_protocol::Request {                                 \
    public:                                                                                       \
        __VA_ARGS__                                                                               \
        TALMEX_MESSAGE_BODY(Name, MEMBERS)                                                        \
        explicit Name(::client_server_protocol::NullForm) : Request(kType) {}                     \
        Name() : Name(::client_server_protocol::NullForm{}) {}                                    \
        explicit Name(qint32 requestId MEMBERS(TALMEX_MSG_PARAM))                                 \
            : Request(kType, requestId) MEMBERS(TALMEX_MSG_INIT)                                  \
        {                                                                                         \
        }                                                                                         \
    };

#define TALMEX_RESPONSE_CLASS(Name, MEMBERS, ...)                                                        \
    class Name final : public ::client_server_protocol::Response {                                       \
    public:                                                                                              \
        __VA_ARGS__                                                                                      \
        TALMEX_MESSAGE_BODY(Name, MEMBERS)                                                               \
        explicit Name(::client_server_protocol::NullForm) : Response(kType) {}                           \
        Name() : Name(::client_server_protocol::NullForm{}) {}                                           \
        /* The error constructor: members keep their null defaults. */                                   \
        Name(qint32 requestId, const ::client_server_protocol::ResponseError& error)                     \
            : Response(kType, requestId, error)                                                          \
        {                                                                                                \
        }                                                                                                \
        explicit Name(qint32 requestId MEMBERS(TALMEX_MSG_PARAM))                                        \
            : Response(kType, requestId, ::client_server_protocol::ResponseError()) MEMBERS(TALMEX_MSG_INIT) \
        {                                                                                                \
        }                                                                                                \
    };

#define TALMEX_EVENT_CLASS(Name, MEMBERS, ...)                                                    \
    class Name final : public ::client_server_protocol::NetworkMessage {                          \
    public:                                                                                       \
        __VA_ARGS__                                                                               \
        TALMEX_MESSAGE_BODY(Name, MEMBERS)                                                        \
        explicit Name(::client_server_protocol::NullForm) : NetworkMessage(kType, true) {}        \
        Name() : Name(::client_server_protocol::NullForm{}) {}                                    \
        explicit Name(TALMEX_MSG_DROP_FIRST(MEMBERS(TALMEX_MSG_PARAM)))                           \
            : NetworkMessage(kType, false) MEMBERS(TALMEX_MSG_INIT)                               \
        {                                                                                         \
        }                                                                                         \
    };

// An event without values: it reads from any list and is never null, so its
// default constructor gives the message itself.
#define TALMEX_EMPTY_EVENT_CLASS(Name, ...)                                                       \
    class Name final : public ::client_server_protocol::NetworkMessage {                          \
    public:                                                                                       \
        __VA_ARGS__                                                                               \
        TALMEX_MESSAGE_BODY(Name, TALMEX_NO_MEMBERS)                                              \
        explicit Name(::client_server_protocol::NullForm) : NetworkMessage(kType, true) {}        \
        Name() : NetworkMessage(kType, false) {}                                                  \
    };
