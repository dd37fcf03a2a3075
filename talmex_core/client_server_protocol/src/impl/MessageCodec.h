#pragma once

// The generic body of every table-built message class: the codecs that carry
// one member on the wire, and the visitors that turn a class's member list
// into toArgs, fromArgs, toString and the sample of the round-trip test.
// Included only by the sources of the message families.

#include "impl/MessageRegistry.h"
#include "message_table/MessageTable.h"

#include "prime/HostPort.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "sets/FlatSet.h"

#include <QDebug>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <concepts>
#include <span>
#include <type_traits>

class SvcVideoFrame;
class TalmexVideoFrame;
class UserProperties;

namespace client_server_protocol {

class UsersToImport;

// When a member is read: always, or only when the list's value count passes a
// test; otherwise the member takes its absent default.
struct ReadRule {
    enum Kind : quint8 { Always, CountAtLeast, CountExactly };
    Kind kind;
    qint64 count;

    constexpr bool applies(qint64 valueCount) const
    {
        switch (kind) {
        case CountAtLeast:
            return valueCount >= count;
        case CountExactly:
            return valueCount == count;
        case Always:
            break;
        }
        return true;
    }
};
inline constexpr ReadRule Required{ReadRule::Always, 0};
constexpr ReadRule AtLeast(qint64 count) { return {ReadRule::CountAtLeast, count}; }
constexpr ReadRule Exactly(qint64 count) { return {ReadRule::CountExactly, count}; }

enum MessageFlag : unsigned {
    NoFlags = 0,
    NoErrorSlot = 1 << 0,      // a response that writes no error value
    LogReaderError = 1 << 1,   // log "Cannot read <type> by index <i>" instead of "Wrong args:"
    NoRequestIdEntry = 1 << 2, // the debug text has no "requestId()" field
    RequestIdLabel = 1 << 3,   // ... and prints it as "m_requestId"
    NoNullEntry = 1 << 4,      // the debug text has no null field, so never "[Null]"
    IsNullLabel = 1 << 5,      // the null field is labelled "isNull()" and always printed
};

// The first value that did not read: its expected type and its index.
struct ReadFailure {
    const char* typeName = nullptr;
    qint64 index = -1;
    // A hook refused the message and has logged its own record.
    bool refusedByHook = false;

    bool failed() const { return typeName != nullptr || refusedByHook; }
    QString readerText() const
    {
        return QLatin1String("Cannot read ") + QLatin1String(typeName) + QLatin1String(" by index ")
            + QString::number(index);
    }
};

namespace wire {

// One value of one ArgList type, read with its typed getter.
template <typename T, auto getter, const char* const* typeName, typename Sample = void>
struct Plain {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const T& value) { args.append(value); }
    static bool read(const ArgList& args, qint64 index, T* value, ReadFailure* failure)
    {
        if ((args.*getter)(index, value))
            return true;
        *failure = {*typeName, index};
        return false;
    }
};

inline constexpr const char* kBoolName = "bool";
inline constexpr const char* kInt8Name = "qint8";
inline constexpr const char* kInt16Name = "qint16";
inline constexpr const char* kUInt16Name = "quint16";
inline constexpr const char* kInt32Name = "qint32";
inline constexpr const char* kUInt32Name = "quint32";
inline constexpr const char* kInt64Name = "qint64";
inline constexpr const char* kDoubleName = "double";
inline constexpr const char* kInt16ListName = "QList<qint16>";
inline constexpr const char* kInt64ListName = "QList<qint64>";
inline constexpr const char* kArgListName = "ArgList";
inline constexpr const char* kByteArrayName = "QByteArray";
inline constexpr const char* kStringName = "QString";
inline constexpr const char* kStringListName = "QStringList";
inline constexpr const char* kSizeName = "QSize";

using Bool = Plain<bool, &ArgList::getBool, &kBoolName>;
using Int8 = Plain<qint8, &ArgList::getInt8, &kInt8Name>;
using Int16 = Plain<qint16, &ArgList::getInt16, &kInt16Name>;
using UInt16 = Plain<quint16, &ArgList::getUInt16, &kUInt16Name>;
using Int32 = Plain<qint32, &ArgList::getInt32, &kInt32Name>;
using UInt32 = Plain<quint32, &ArgList::getUInt32, &kUInt32Name>;
using Int64 = Plain<qint64, &ArgList::getInt64, &kInt64Name>;
using Double = Plain<double, &ArgList::getDouble, &kDoubleName>;
using Int16List = Plain<QList<qint16>, &ArgList::getInt16List, &kInt16ListName>;
using Int64List = Plain<QList<qint64>, &ArgList::getInt64List, &kInt64ListName>;
using NestedArgList = Plain<ArgList, &ArgList::getArgList, &kArgListName>;
using ByteArray = Plain<QByteArray, &ArgList::getByteArray, &kByteArrayName>;
using String = Plain<QString, &ArgList::getString, &kStringName>;
using StringList = Plain<QStringList, &ArgList::getStringList, &kStringListName>;
using Size = Plain<QSize, &ArgList::getSize, &kSizeName>;

// A value converted to and from the wire type of Codec.
template <typename Codec, typename T, auto toWire, auto fromWire>
struct Converted {
    static constexpr int kWidth = Codec::kWidth;
    static void write(ArgList& args, const T& value) { Codec::write(args, toWire(value)); }
    static bool read(const ArgList& args, qint64 index, T* value, ReadFailure* failure)
    {
        std::remove_cvref_t<decltype(toWire(*value))> wireValue{};
        if (!Codec::read(args, index, &wireValue, failure))
            return false;
        *value = fromWire(wireValue);
        return true;
    }
};

// An enumeration class with value() and fromInt(int) (which logs and falls
// back for an unknown number), as one Int8 or Int16 value.
template <typename E>
constexpr qint8 enumToInt8(const E& value) { return qint8(value.value()); }
template <typename E>
constexpr qint16 enumToInt16(const E& value) { return qint16(value.value()); }
template <typename E>
E enumFromWire(int wireValue) { return E::fromInt(wireValue); }
template <typename E>
using Enum8 = Converted<Int8, E, &enumToInt8<E>, &enumFromWire<E>>;
template <typename E>
using Enum16 = Converted<Int16, E, &enumToInt16<E>, &enumFromWire<E>>;

// A plain C++ enumeration as one Int8, read through its own conversion.
template <typename E, E (*fromWire)(signed char)>
struct CastEnum8 {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const E& value) { args.append(qint8(value)); }
    static bool read(const ArgList& args, qint64 index, E* value, ReadFailure* failure)
    {
        qint8 wireValue = 0;
        if (!Int8::read(args, index, &wireValue, failure))
            return false;
        *value = fromWire(wireValue);
        return true;
    }
};

// An id set as one Int64List, ascending; sorted and freed of repeats on read.
inline QList<qint64> flatSetToList(const FlatSet<qint64>& set) { return set.values(); }
inline FlatSet<qint64> flatSetFromList(const QList<qint64>& list) { return FlatSet<qint64>(list); }
using FlatSetInt64 = Converted<Int64List, FlatSet<qint64>, &flatSetToList, &flatSetFromList>;

// A list of message types as one Int16List, sorted and freed of repeats on read.
inline QList<qint16> sameInt16List(const QList<qint16>& list) { return list; }
inline QList<qint16> sortedUniqueInt16List(const QList<qint16>& list)
{
    QList<qint16> sorted = list;
    NetworkMessageType::sortUnique(&sorted);
    return sorted;
}
using SortedInt16List = Converted<Int16List, QList<qint16>, &sameInt16List, &sortedUniqueInt16List>;

// A host and port as two values, String and UInt16.
struct HostPortPair {
    static constexpr int kWidth = 2;
    static void write(ArgList& args, const HostPort& value)
    {
        args.append(value.host());
        args.append(value.port());
    }
    static bool read(const ArgList& args, qint64 index, HostPort* value, ReadFailure* failure)
    {
        QString host;
        quint16 port = 0;
        if (!String::read(args, index, &host, failure) || !UInt16::read(args, index + 1, &port, failure))
            return false;
        *value = HostPort(host, port);
        return true;
    }
};

// A record with its own byte form (toByteArray, value-returning static
// fromByteArray that logs and yields a null record for bytes it refuses), as
// one ByteArray. A refused record does not fail the message.
template <typename T>
struct Record {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const T& value) { args.append(value.toByteArray()); }
    static bool read(const ArgList& args, qint64 index, T* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!ByteArray::read(args, index, &bytes, failure))
            return false;
        *value = T::fromByteArray(bytes);
        return true;
    }
};

// A value written by a serialiser (static toByteArray(value) and bool
// fromByteArray(bytes, &value)) as one ByteArray; bytes the serialiser
// refuses fail the message.
template <typename Serializer, typename T>
struct Serialized {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const T& value) { args.append(Serializer::toByteArray(value)); }
    static bool read(const ArgList& args, qint64 index, T* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!ByteArray::read(args, index, &bytes, failure))
            return false;
        if (Serializer::fromByteArray(bytes, value))
            return true;
        *failure = {kByteArrayName, index};
        return false;
    }
};

// A member followed by a ByteArray that is always written empty and never
// read; the list need not even hold it.
template <typename Codec>
struct FollowedByEmptyBytes {
    static constexpr int kWidth = Codec::kWidth + 1;
    template <typename T>
    static void write(ArgList& args, const T& value)
    {
        Codec::write(args, value);
        args.append(QByteArray());
    }
    template <typename T>
    static bool read(const ArgList& args, qint64 index, T* value, ReadFailure* failure)
    {
        return Codec::read(args, index, value, failure);
    }
};

} // namespace wire

// How a member prints under its label (see message_table/MessageTable.h).
template <typename T>
void printMessageMember(ToStringBuilder& builder, const char* label, const T& value)
{
    const QString text = QString::fromLatin1(label);
    if (text.endsWith(QLatin1String(".size()"))) {
        if constexpr (requires { value.size(); })
            builder.add(text, qint64(value.size()));
    } else if (text.endsWith(QLatin1String(".length()"))) {
        if constexpr (requires { value.length(); })
            builder.add(text, qint64(value.length()));
    } else if (text.endsWith(QLatin1String(".name()"))) {
        if constexpr (requires { value.name(); })
            builder.add(text, value.name());
    } else if constexpr (std::same_as<T, bool> || std::same_as<T, QString> || std::same_as<T, QSize>
                         || std::same_as<T, QList<qint64>>) {
        builder.add(text, value);
    } else if constexpr (std::integral<T> || std::is_enum_v<T>) {
        builder.add(text, qint64(value));
    } else if constexpr (std::floating_point<T>) {
        builder.add(text, QString::number(value));
    } else if constexpr (std::same_as<T, QByteArray>) {
        builder.add(text, StringUtil::hexForLog(value));
    } else if constexpr (std::same_as<T, FlatSet<qint64>>) {
        builder.add(text, value.values());
    } else if constexpr (std::same_as<T, QList<qint16>>) {
        QList<qint64> wide(value.begin(), value.end());
        builder.add(text, wide);
    } else if constexpr (requires { value.toString(); }) {
        builder.add(text, value.toString());
    } else if constexpr (requires { value.name(); }) {
        builder.add(text, value.name());
    } else {
        static_assert(!sizeof(T), "no debug text for this member type: give it a label suffix");
    }
}

// The generic toArgs, fromArgs, toString and sample of table-built classes.
// The member name a debug-text label gives ("m_fileName.size()" gives
// "fileName"); empty for no label.
QString memberNameOfLabel(const char* label);

// Why one member of a client's message exceeds ClientInputBounds, or empty.
// A user's profile fields are bounded as a whole; byte fields by their names
// (byteFieldBound), video frames as media. Members of other types (numbers,
// other records) are not looked at.
QString clientInputBoundsViolation(const QString& memberName, const QString& value);
QString clientInputBoundsViolation(const QString& memberName, const QStringList& value);
QString clientInputBoundsViolation(const QString& memberName, const QByteArray& value);
QString clientInputBoundsViolation(const QString& memberName, const QList<qint64>& value);
QString clientInputBoundsViolation(const QString& memberName, const FlatSet<qint64>& value);
QString clientInputBoundsViolation(const QString& memberName, const UserProperties& value);
// A video frame, scalable or not, is media: the bytes it holds together
// (every layer, the auxiliary data) are bounded as a media byte field is.
QString clientInputBoundsViolation(const QString& memberName, const SvcVideoFrame& value);
QString clientInputBoundsViolation(const QString& memberName, const TalmexVideoFrame& value);
// The records of a user import: their number, and each record's
// members as those of the requests that create a user and set its profile;
// the violation names the record ("usersToImport[2].password").
QString clientInputBoundsViolation(const QString& memberName, const UsersToImport& value);
template <typename T>
QString clientInputBoundsViolation(const QString& memberName, const T& value)
{
    // Byte fields of their own types are byte fields too.
    if constexpr (std::is_base_of_v<QByteArray, T>)
        return clientInputBoundsViolation(memberName, static_cast<const QByteArray&>(value));
    else
        return {};
}

struct MessageCodec {
    template <typename M>
    static M read(const ArgList& args, unsigned flags, ReadFailure* failure)
    {
        M message{NullForm{}};
        qint64 index = 0;
        qint32 requestId = 0;
        ResponseError error;
        if constexpr (std::is_base_of_v<Request, M> || std::is_base_of_v<Response, M>) {
            if (!wire::Int32::read(args, index++, &requestId, failure))
                return M{NullForm{}};
        }
        if constexpr (std::is_base_of_v<Response, M>) {
            if (!(flags & NoErrorSlot)) {
                QByteArray errorBytes;
                if (!wire::ByteArray::read(args, index++, &errorBytes, failure))
                    return M{NullForm{}};
                error = ResponseError::fromByteArray(errorBytes);
            }
        }
        Reader reader{args, index, failure};
        M::visitMembers(message, reader);
        if (failure->failed())
            return M{NullForm{}};
        if constexpr (requires { M::checkRead(message); }) {
            if (!M::checkRead(message)) {
                failure->refusedByHook = true;
                return M{NullForm{}};
            }
        }
        static_cast<NetworkMessage&>(message).m_isNull = false;
        if constexpr (std::is_base_of_v<Request, M>)
            static_cast<Request&>(message).m_requestId = requestId;
        if constexpr (std::is_base_of_v<Response, M>) {
            static_cast<Response&>(message).m_requestId = requestId;
            static_cast<Response&>(message).m_error = error;
        }
        return message;
    }

    template <typename M>
    static ArgList toArgs(const M& message, unsigned flags)
    {
        ArgList args;
        if constexpr (std::is_base_of_v<Request, M> || std::is_base_of_v<Response, M>)
            args.append(message.requestId());
        if constexpr (std::is_base_of_v<Response, M>) {
            if (!(flags & NoErrorSlot))
                args.append(message.error().toByteArray());
        }
        Writer writer{args};
        M::visitMembers(message, writer);
        return args;
    }

    template <typename M>
    static QString toString(const M& message, const char* fullMethodName, unsigned flags)
    {
        const QString className = StringUtil::shortClassNameFromFullMethodName(QString::fromLatin1(fullMethodName));
        if constexpr (std::is_base_of_v<Response, M>) {
            if (message.isNull() && !(flags & (NoNullEntry | IsNullLabel)))
                return className + QStringLiteral("[Null]");
            ToStringBuilder builder(className, message.Response::toString());
            Printer printer{builder};
            M::visitMembers(message, printer);
            return builder.toString();
        } else {
            ToStringBuilder builder(className);
            if (flags & IsNullLabel)
                builder.add(QStringLiteral("isNull()"), message.isNull());
            else if (!(flags & NoNullEntry))
                builder.add(QStringLiteral("m_isNull"), message.isNull());
            if constexpr (std::is_base_of_v<Request, M>) {
                if (flags & RequestIdLabel)
                    builder.add(QStringLiteral("m_requestId"), message.requestId());
                else if (!(flags & NoRequestIdEntry))
                    builder.add(QStringLiteral("requestId()"), message.requestId());
            }
            Printer printer{builder};
            M::visitMembers(message, printer);
            return builder.toString();
        }
    }

    // A message that is not null, every member set to a value unlike its
    // null default, for the round-trip test over every registered class.
    template <typename M>
    static M sample()
    {
        M message{NullForm{}};
        Sampler sampler;
        M::visitMembers(message, sampler);
        static_cast<NetworkMessage&>(message).m_isNull = false;
        if constexpr (std::is_base_of_v<Request, M>)
            static_cast<Request&>(message).m_requestId = 7;
        if constexpr (std::is_base_of_v<Response, M>) {
            static_cast<Response&>(message).m_requestId = 7;
            static_cast<Response&>(message).m_error = ResponseError(QStringLiteral("sample error"));
        }
        return message;
    }

    // Why the message exceeds ClientInputBounds: the first member that does.
    template <typename M>
    static QString boundsViolation(const M& message)
    {
        BoundsChecker checker;
        if constexpr (requires { M::visitMembers(message, checker); })
            M::visitMembers(message, checker);
        return checker.violation;
    }

private:
    // Checks each member against ClientInputBounds by its type and, for
    // strings, by its name (texts, names and the rest).
    struct BoundsChecker {
        QString violation;
        template <typename Codec, typename T, typename Absent>
        void member(const char* label, const T& value, ReadRule, Absent)
        {
            if (violation.isEmpty())
                violation = clientInputBoundsViolation(memberNameOfLabel(label), value);
        }
    };

    struct Writer {
        ArgList& args;
        template <typename Codec, typename T, typename Absent>
        void member(const char*, const T& value, ReadRule, Absent)
        {
            Codec::write(args, value);
        }
    };

    struct Reader {
        const ArgList& args;
        qint64 index;
        ReadFailure* failure;
        template <typename Codec, typename T, typename Absent>
        void member(const char*, T& value, ReadRule rule, Absent absent)
        {
            const qint64 at = index;
            index += Codec::kWidth;
            if (failure->failed())
                return;
            if (!rule.applies(args.size())) {
                value = absent();
                return;
            }
            Codec::read(args, at, &value, failure);
        }
    };

    struct Printer {
        ToStringBuilder& builder;
        template <typename Codec, typename T, typename Absent>
        void member(const char* label, const T& value, ReadRule, Absent)
        {
            if (label != nullptr)
                printMessageMember(builder, label, value);
        }
    };

    // Gives each member a value of its type that differs from member to member.
    struct Sampler {
        qint64 seed = 11;
        template <typename Codec, typename T, typename Absent>
        void member(const char*, T& value, ReadRule, Absent)
        {
            value = sampleValue<T>(seed++);
        }
    };

    template <typename T>
    static T sampleValue(qint64 seed);
};

template <typename T>
T MessageCodec::sampleValue(qint64 seed)
{
    if constexpr (std::same_as<T, bool>)
        return true;
    else if constexpr (std::integral<T>)
        return T(seed);
    else if constexpr (std::floating_point<T>)
        return T(seed) + 0.5;
    else if constexpr (std::same_as<T, QString>)
        return QStringLiteral("text %1").arg(seed);
    else if constexpr (std::same_as<T, QByteArray>)
        return QByteArray("bytes ") + QByteArray::number(seed);
    else if constexpr (std::same_as<T, QList<qint64>> || std::same_as<T, QList<qint16>>)
        return T{typename T::value_type(seed), typename T::value_type(seed + 1)};
    else if constexpr (std::same_as<T, FlatSet<qint64>>)
        return FlatSet<qint64>{seed, seed + 1};
    else if constexpr (std::same_as<T, QStringList>)
        return QStringList{QStringLiteral("a%1").arg(seed), QStringLiteral("b")};
    else if constexpr (std::same_as<T, QSize>)
        return QSize(int(seed), int(seed) + 1);
    else if constexpr (std::same_as<T, HostPort>)
        return HostPort(QStringLiteral("host%1").arg(seed), quint16(seed));
    else if constexpr (requires { T::fromInt(1); })
        return T::fromInt(1);
    else
        return T{};
}

// The text of a list that did not read, for the "Wrong args:" record. A
// class whose values include secrets (passwords, device tokens, session ids)
// names their indexes in kSecretValueIndexes; those values print as their
// length only, every other value and tag as the list prints it.
QString argsTextWithoutSecrets(const ArgList& args, std::span<const qint64> secretIndexes);

template <typename M>
QString wrongArgsText(const ArgList& args)
{
    if constexpr (requires { M::kSecretValueIndexes; })
        return argsTextWithoutSecrets(args, M::kSecretValueIndexes);
    else
        return args.toString();
}

namespace message_registry_impl {

template <typename M>
NetworkMessage* decode(const ArgList& args)
{
    M message = M::fromArgs(args);
    if (message.isNull())
        return nullptr;
    return new M(std::move(message));
}

template <typename M>
NetworkMessage* cloneAs(const NetworkMessage& source)
{
    return new M(static_cast<const M&>(source));
}

template <typename M>
Response* errorResponse(qint32 requestId, const ResponseError& error)
{
    return new M(requestId, error);
}

template <typename M>
NetworkMessage* sample()
{
    if constexpr (requires { M::sample(); })
        return new M(M::sample());
    else
        return new M(MessageCodec::sample<M>());
}

template <typename M>
NetworkMessage* nullForm()
{
    return new M(NullForm{});
}

template <typename M>
QString boundsViolation(const NetworkMessage& message)
{
    return MessageCodec::boundsViolation(static_cast<const M&>(message));
}

} // namespace message_registry_impl

template <typename M>
constexpr MessageClassInfo messageClassInfo()
{
    Response* (*errorResponse)(qint32, const ResponseError&) = nullptr;
    if constexpr (std::is_base_of_v<Response, M>)
        errorResponse = &message_registry_impl::errorResponse<M>;
    return {M::kType,
            &message_registry_impl::decode<M>,
            &message_registry_impl::cloneAs<M>,
            errorResponse,
            &message_registry_impl::sample<M>,
            &message_registry_impl::nullForm<M>,
            &message_registry_impl::boundsViolation<M>};
}

} // namespace client_server_protocol

// Defines the generic operations of one table-built class in its family's
// source, so that its log records name that source and Name::fromArgs.
#define TALMEX_MSG_VISIT(Type, name, codec, nullDefault, rule, absent, label) \
    visitor.template member<codec>(label, self.m_##name, rule, []() -> Type { return absent; });

#define TALMEX_DEFINE_MESSAGE(Name, MEMBERS, flags) \
    TALMEX_DEFINE_MESSAGE_MEMBERS(Name, MEMBERS)      \
    TALMEX_DEFINE_MESSAGE_FROM_ARGS(Name, flags)      \
    TALMEX_DEFINE_MESSAGE_TO_ARGS(Name, flags)        \
    TALMEX_DEFINE_MESSAGE_TO_STRING(Name, flags)

// A class whose debug text the family's source writes by hand (entries in
// another order than the wire, named after map keys, one per list item).
#define TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(Name, MEMBERS, flags) \
    TALMEX_DEFINE_MESSAGE_MEMBERS(Name, MEMBERS)                 \
    TALMEX_DEFINE_MESSAGE_FROM_ARGS(Name, flags)                 \
    TALMEX_DEFINE_MESSAGE_TO_ARGS(Name, flags)

// The four parts of TALMEX_DEFINE_MESSAGE, for a class that writes one of
// fromArgs, toArgs or toString by hand and takes the others from its row.
#define TALMEX_DEFINE_MESSAGE_MEMBERS(Name, MEMBERS)                                                     \
    template <typename Self, typename Visitor>                                                           \
    void Name::visitMembers([[maybe_unused]] Self& self, [[maybe_unused]] Visitor& visitor)              \
    {                                                                                                    \
        MEMBERS(TALMEX_MSG_VISIT)                                                                        \
    }

#define TALMEX_DEFINE_MESSAGE_FROM_ARGS(Name, flags)                                                     \
    Name Name::fromArgs(const ArgList& args)                                                             \
    {                                                                                                    \
        ::client_server_protocol::ReadFailure failure;                                                   \
        Name message = ::client_server_protocol::MessageCodec::read<Name>(args, (flags), &failure);      \
        if (failure.typeName != nullptr) {                                                               \
            if ((flags) & ::client_server_protocol::LogReaderError)                                      \
                qCritical().noquote() << failure.readerText();                                           \
            else                                                                                         \
                qCritical() << "Wrong args:" << ::client_server_protocol::wrongArgsText<Name>(args);     \
        }                                                                                                \
        return message;                                                                                  \
    }

#define TALMEX_DEFINE_MESSAGE_TO_ARGS(Name, flags) \
    ArgList Name::toArgs() const { return ::client_server_protocol::MessageCodec::toArgs(*this, (flags)); }

#define TALMEX_DEFINE_MESSAGE_TO_STRING(Name, flags)                                                     \
    QString Name::toString() const                                                                       \
    {                                                                                                    \
        return ::client_server_protocol::MessageCodec::toString(                                         \
            *this, "client_server_protocol::" #Name "::toString", (flags));                              \
    }
