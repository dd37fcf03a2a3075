// Feeds arbitrary bytes to the readers of stored and received entity records.
// The first byte picks the reader, the rest are its input. Besides not
// crashing, a record read back from its own byte form must equal itself.
#include "attachment/AttachmentProperties.h"
#include "attachment/AttachmentState.h"
#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "room/RoomProperties.h"
#include "room/RoomType.h"
#include "room/UserToRoomRelationProperties.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessagePriority.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageType.h"
#include "user/UserPropertyKey.h"
#include "user/UserProperties.h"
#include "user/UserStatus.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

// Drops Qt log output, so warnings about bad input do not flood the fuzzer's output.
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// Aborting turns a broken property into a crash that the fuzzer records together with its input.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reading, writing and reading again must give the same record.
template <typename Record>
void roundTrip(const QByteArray& bytes)
{
    // first is whatever the reader makes of raw bytes; second is read from first's own byte form,
    // so writer and reader must agree on every field.
    const Record first = Record::fromByteArray(bytes);
    const Record second = Record::fromByteArray(first.toByteArray());
    check(first == second);
    (void)first.toString();
}

// Permission sets report success through a bool and fill an out-parameter.
template <typename Set>
void permissionSet(const QByteArray& bytes)
{
    // Starting from allDenied lets the failure branch check that the target was left untouched.
    Set target = Set::allDenied();
    // A failed read that partly filled the set aborts here.
    if (!Set::fromByteArray(bytes, &target))
        check(target == Set::allDenied());
    // Whether it was read or left untouched, the set must survive its own byte form.
    check(Set::fromByteArray(target.toByteArray()) == target);
    (void)target.toString();
}

// Only crashes count here; the names themselves are never compared.
void enumerations(const QByteArray& bytes)
{
    // Fewer than 4 bytes would read past the buffer.
    if (bytes.size() < 4)
        return;
    // The last two values skip fromInt and are built straight from the truncated number, so name()
    // must cope with values outside the enumeration.
    const int number = qFromLittleEndian<qint32>(bytes.constData());
    (void)UserStatus::fromInt(number).name();
    (void)UserPropertyKey::fromInt(number).name();
    (void)RoomType::fromInt(number).name();
    (void)TextMessageType::fromInt(number).name();
    (void)TextMarkupType::fromInt(number).name();
    (void)TextMessagePriority::fromInt(number).name();
    (void)IssueType::fromInt(number).name();
    (void)IssueStatus::fromInt(number).name();
    (void)AttachmentState::fromInt(number).name();
    (void)LocalDataItemDataType::fromInt(number).name();
    (void)PermissionState::fromInt(number).name();
    (void)UserStatus(static_cast<UserStatus::Value>(quint8(number))).name();
    (void)TextMessageType(static_cast<TextMessageType::Value>(quint16(number))).name();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer installs the handler once, on the first call.
    static const bool quiet = (qInstallMessageHandler(quietHandler), true);
    (void)quiet;
    // An empty input has no selector byte.
    if (size == 0)
        return 0;
    // size is at least 1 here, so size - 1 is never negative; a one-byte input gives an empty
    // array.
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Selects by value modulo 13: a first byte of 14 gives 1, the global permission set, and 12
    // falls to the default branch.
    switch (data[0] % 13) {
    case 0:
        roundTrip<UserProperties>(bytes);
        break;
    case 1:
        permissionSet<GlobalPermissions>(bytes);
        break;
    case 2:
        permissionSet<RoomPermissions>(bytes);
        break;
    case 3:
        roundTrip<RoomProperties>(bytes);
        break;
    case 4:
        roundTrip<UserToRoomRelationProperties>(bytes);
        break;
    case 5: {
        roundTrip<TextMessageProperties>(bytes);
        // Besides the plain round trip, reactions from two users are added to a record read from
        // the input, and the result must survive writing as well.
        TextMessageProperties p = TextMessageProperties::fromByteArray(bytes);
        p.m_textMessageUserReactions.setUserReaction(7, QStringLiteral("ok"));
        p.m_textMessageUserReactions.setUserReaction(8, QStringLiteral("ok"));
        check(TextMessageProperties::fromByteArray(p.toByteArray()) == p);
        break;
    }
    case 6:
        // Reading only the timestamps must give what reading the whole message and taking its
        // timestamps gives.
        check(TextMessageProperties::readTimestampsFromByteArray(bytes)
              == TextMessageProperties::fromByteArray(bytes).m_textMessageReadTimestamps);
        break;
    case 7: {
        const TextMessageReadTimestamps t = TextMessageReadTimestamps::fromByteArray(bytes);
        check(TextMessageReadTimestamps::fromByteArray(t.toByteArray()) == t);
        (void)t.toString();
        break;
    }
    case 8: {
        TextMessageUserReactions r = TextMessageUserReactions::fromByteArray(bytes);
        check(TextMessageUserReactions::fromByteArray(r.toByteArray()) == r);
        // Setting a reaction and then an empty one for the same user only has to run without
        // crashing.
        r.setUserReaction(1, QStringLiteral("a"));
        r.setUserReaction(1, QString());
        break;
    }
    case 9: {
        const DateTimeDuration d = DateTimeDuration::fromByteArray(bytes);
        check(DateTimeDuration::fromByteArray(d.toByteArray()) == d);
        (void)d.toDebugString();
        break;
    }
    case 10:
        roundTrip<AttachmentProperties>(bytes);
        break;
    case 11: {
        // The raw bytes become the item's data, so the reader must cope with any layout; a map
        // written back must read out unchanged.
        LocalDataItem item(1, LocalDataItemDataType::TextMessagesReadTimestamps, bytes);
        const QMap<qint64, qint64> map = item.dataAsTextMessagesReadTimestamps();
        (void)item.toString();
        item.setDataAsTextMessagesReadTimestamps(map);
        check(item.dataAsTextMessagesReadTimestamps() == map);
        break;
    }
    default:
        enumerations(bytes);
        break;
    }
    return 0;
}
