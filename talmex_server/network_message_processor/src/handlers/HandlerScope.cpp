/*
 * Gives the listing answers their shared helpers: a client limit capped at kMaxClientListLimit, a
 * byte budget for the records of one answer, the checksum of each of the requester's rooms, and
 * the current time.
 */
#include "handlers/HandlerScope.h"

#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

std::optional<qint32> clampedClientLimit(qint32 requested, const char* requestName)
{
    if (requested < 0) {
        qWarning().nospace() << "Negative limit refused: " << requestName << ", limit=" << requested;
        return std::nullopt;
    }
    // For example, 5000 becomes 1000, and 0 stays 0.
    return qMin(requested, kMaxClientListLimit);
}

bool ResponseRecordBudget::take(qsizetype recordBytes, qsizetype recordCount)
{
    // Each record also costs kPerRecordAllowance; for example, three records of 100 bytes take 300
    // + 3 × 32 = 396.
    const qsizetype bytes = recordBytes + recordCount * kPerRecordAllowance;
    if (bytes > m_leftBytes)
        return false;
    // A refused take leaves the budget as it was.
    m_leftBytes -= bytes;
    return true;
}

bool ResponseRecordBudget::fitsAlone(qsizetype recordBytes, qsizetype recordCount)
{
    // Measured against the whole budget, not what is left, so earlier takes do not count.
    return recordBytes + recordCount * kPerRecordAllowance <= kRecordBytes;
}

void warnOfRecordsLeftOut(qsizetype count, const char* recordName, const char* requestName)
{
    qWarning().nospace() << count << " " << recordName << "s left out of the answer to " << requestName
                         << ": it would exceed the frame limit.";
}

QMap<qint64, QByteArray> checksumsOfRequestersRooms(
    const HandlerScope& scope, qint32 requestedPerPage, const char* requestName,
    const std::function<QByteArray(qint64 roomId, qint32 perPage)>& roomChecksum)
{
    QMap<qint64, QByteArray> checksums;
    const std::optional<qint32> perPage = clampedClientLimit(requestedPerPage, requestName);
    // A negative page size gives an empty map without looking up any room.
    if (!perPage)
        return checksums;
    const QList<qint64> roomIds = scope.engine->userToRoomRelationEngine()->getRoomIdsByUserId(scope.requesterUserId);
    for (qint64 roomId : roomIds)
        checksums.insert(roomId, roomChecksum(roomId, *perPage));
    return checksums;
}

qint64 handlerNowUtcMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace network_message_processor_impl
