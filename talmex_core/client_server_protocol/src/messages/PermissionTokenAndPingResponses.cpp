#include "messages/PermissionTokenAndPingResponses.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/PermissionSetCodec.h"

#include <QtEndian>

#include <utility>
#include <vector>

namespace client_server_protocol {

// Pairs of Int64 user id and Int16List times up to the end of the list, by
// ascending user id; the lists of one user go most recently inserted first,
// and reading inserts them from the last pair to the first, so a message reads
// back as it was written. A mistyped value reads as 0 or an empty list; a lone
// trailing id gets an empty list.
struct PingTimePairs {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const PingTimes& value)
    {
        const auto& map = value.map();
        for (auto userBegin = map.cbegin(); userBegin != map.cend();) {
            const qint64 userId = userBegin.key();
            const auto userEnd = map.upperBound(userId);
            // PingTimes keeps a user's lists oldest first.
            for (auto it = userEnd; it != userBegin;) {
                --it;
                args.append(userId);
                args.append(it.value());
            }
            userBegin = userEnd;
        }
    }
    static bool read(const ArgList& args, qint64 index, PingTimes* value, ReadFailure*)
    {
        std::vector<std::pair<qint64, QList<qint16>>> pairs;
        for (qint64 i = index; i < args.size(); i += 2) {
            qint64 userId = 0;
            QList<qint16> times;
            if (!args.getInt64(i, &userId))
                userId = 0;
            if (!args.getInt16List(i + 1, &times))
                times.clear();
            pairs.emplace_back(userId, times);
        }
        PingTimes result;
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
            result.insert(it->first, it->second);
        *value = result;
        return true;
    }
};

// One 12-byte record per score (8-byte user id, 2-byte latency, 2-byte
// jitter, little-endian) in one ByteArray; a shorter rest is ignored.
struct PingScoreRecords {
    static constexpr int kWidth = 1;
    static constexpr qsizetype kRecordSize = 12;
    static void write(ArgList& args, const PingScoresByUser& value)
    {
        QByteArray bytes(value.size() * kRecordSize, Qt::Uninitialized);
        char* out = bytes.data();
        for (auto it = value.cbegin(); it != value.cend(); ++it, out += kRecordSize) {
            qToLittleEndian<qint64>(it.key(), out);
            qToLittleEndian<quint16>(quint16(it.value().latencyInMillis()), out + 8);
            qToLittleEndian<quint16>(quint16(it.value().jitterInMillis()), out + 10);
        }
        args.append(bytes);
    }
    static bool read(const ArgList& args, qint64 index, PingScoresByUser* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        // Each insert goes in front of the scores already held for its user,
        // so the records are inserted from the last whole one to the first:
        // the first record of a user is then its first score again.
        PingScoresByUser scores;
        for (qsizetype offset = (bytes.size() / kRecordSize - 1) * kRecordSize; offset >= 0; offset -= kRecordSize) {
            const char* in = bytes.constData() + offset;
            const qint64 userId = qFromLittleEndian<qint64>(in);
            const auto latency = qint16(qFromLittleEndian<quint16>(in + 8));
            const auto jitter = qint16(qFromLittleEndian<quint16>(in + 10));
            scores.insert(userId, PingScore(latency, jitter));
        }
        *value = scores;
        return true;
    }
};

TALMEX_DEFINE_MESSAGE(BasicPrivateRoomPermissionsResponse, TALMEX_BasicPrivateRoomPermissionsResponse_MEMBERS,
                      NoErrorSlot)
TALMEX_DEFINE_MESSAGE(BasicPublicRoomPermissionsResponse, TALMEX_BasicPublicRoomPermissionsResponse_MEMBERS,
                      NoErrorSlot)
TALMEX_DEFINE_MESSAGE(BasicGlobalPermissionsResponse, TALMEX_BasicGlobalPermissionsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(RenewWebApiAccessTokenResponse, TALMEX_RenewWebApiAccessTokenResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(PingTimesResponse, TALMEX_PingTimesResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(PingScoresResponse, TALMEX_PingScoresResponse_MEMBERS, NoErrorSlot)

// One entry per score, labelled with the user id, in the order of writing.
QString PingScoresResponse::toString() const
{
    const QString className = StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::PingScoresResponse::toString"));
    if (isNull())
        return className + QStringLiteral("[Null]");
    ToStringBuilder builder(className, Response::toString());
    for (auto it = m_pingScores.cbegin(); it != m_pingScores.cend(); ++it)
        builder.add(QString::number(it.key()), it.value().toString());
    return builder.toString();
}

namespace {
const MessageClassInfo kPermissionTokenAndPingResponses[] = {
    messageClassInfo<BasicPrivateRoomPermissionsResponse>(),
    messageClassInfo<BasicPublicRoomPermissionsResponse>(),
    messageClassInfo<BasicGlobalPermissionsResponse>(),
    messageClassInfo<RenewWebApiAccessTokenResponse>(),
    messageClassInfo<PingTimesResponse>(),
    messageClassInfo<PingScoresResponse>(),
};
} // namespace

std::span<const MessageClassInfo> permissionTokenAndPingResponseFamily()
{
    return kPermissionTokenAndPingResponses;
}

} // namespace client_server_protocol
