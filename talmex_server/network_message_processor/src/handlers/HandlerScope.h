#pragma once

#include "NetworkMessage.h"

#include <QtGlobal>

#include <QByteArray>
#include <QList>
#include <QMap>

#include <functional>
#include <optional>

class AttachmentFileStorage;
class Engine;

namespace network_message_processor_impl {

// What the work of one request needs besides the request: the engine, the
// user who asks and, for the attachment handlers, the server's file store.
// The handler objects fill it from their server; tests fill it directly.
struct HandlerScope {
    Engine* engine = nullptr;
    qint64 requesterUserId = -1;
    AttachmentFileStorage* fileStorage = nullptr;
};

// The largest count of entries a client may ask one listing for: a page of
// messages or attachments this long stays well under the frame limit.
constexpr qint32 kMaxClientListLimit = 1000;

// The largest frame data a client reads: an answer beyond it never arrives.
constexpr qsizetype kMaxResponseFrameDataLength = client_server_protocol::NetworkMessage::MaxFrameDataLength;

// What the records of one answer (messages, attachments) may take together,
// so that the answer fits in one frame whatever the records hold: a count of
// entries alone does not bound it, since one message or file name may be
// megabytes long.
class ResponseRecordBudget {
    // Room for the answer's fixed members (ids, error, counts).
    static constexpr qsizetype kFixedMembersAllowance = 64 * 1024;
    // The framing of one record inside the answer's lists, and its entry in
    // any map beside them.
    static constexpr qsizetype kPerRecordAllowance = 32;

public:
    // What the records of one answer may hold together.
    static constexpr qsizetype kRecordBytes = kMaxResponseFrameDataLength - kFixedMembersAllowance;

    // Whether records of these byte forms still fit; when they do, they are
    // counted against the budget.
    bool take(qsizetype recordBytes, qsizetype recordCount);
    // Whether records of these byte forms would fit even in an answer of
    // their own.
    static bool fitsAlone(qsizetype recordBytes, qsizetype recordCount);

private:
    qsizetype m_leftBytes = kRecordBytes;
};

void warnOfRecordsLeftOut(qsizetype count, const char* recordName, const char* requestName);

// The leading records of the list (those the request wants most) whose byte
// forms fit in one answer; recordBytes(record) gives the bytes and the count
// of records the entry brings along (itself and what goes with it). A record
// too large for any answer is passed over (it must not hide the others); the
// records after the first that no longer fits are left for the next request.
// What is left out is named in a warning.
template <typename Record, typename RecordBytes>
QList<Record> leadingRecordsFittingOneResponse(const QList<Record>& records, RecordBytes recordBytes,
                                               const char* recordName, const char* requestName)
{
    ResponseRecordBudget budget;
    QList<Record> kept;
    qsizetype passedOver = 0;
    qsizetype index = 0;
    for (; index < records.size(); ++index) {
        const auto [bytes, count] = recordBytes(records[index]);
        if (!ResponseRecordBudget::fitsAlone(bytes, count)) {
            ++passedOver;
            continue;
        }
        if (!budget.take(bytes, count))
            break;
        kept.append(records[index]);
    }
    const qsizetype leftOut = passedOver + (records.size() - index);
    if (leftOut > 0)
        warnOfRecordsLeftOut(leftOut, recordName, requestName);
    return kept;
}

// A client's page size or list limit, lowered to kMaxClientListLimit; no
// value (after a warning naming the request) for a negative one, which the
// caller answers with an empty listing or an error.
std::optional<qint32> clampedClientLimit(qint32 requested, const char* requestName);

// The summary checksum of each room of the requester, by room id, for the
// client's page size (none for a negative one): what the checksum requests of
// messages and of attachments answer.
QMap<qint64, QByteArray> checksumsOfRequestersRooms(
    const HandlerScope& scope, qint32 requestedPerPage, const char* requestName,
    const std::function<QByteArray(qint64 roomId, qint32 perPage)>& roomChecksum);

// The current UTC time in milliseconds since the epoch.
qint64 handlerNowUtcMillis();

} // namespace network_message_processor_impl
