#include "summary/UnreadTextMessagesSummary.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

UnreadTextMessagesSummary::UnreadTextMessagesSummary(
    qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId)
    : m_isNull(false), m_userId(userId), m_unreadTextMessageIdsByRoomId(unreadTextMessageIdsByRoomId)
{
}

int UnreadTextMessagesSummary::unreadCountInRoom(qint64 roomId) const
{
    const auto it = m_unreadTextMessageIdsByRoomId.constFind(roomId);
    return it == m_unreadTextMessageIdsByRoomId.cend() ? 0 : int(it->size());
}

QByteArray UnreadTextMessagesSummary::toByteArray() const
{
    if (m_isNull)
        return {};
    ArgList args;
    args.append(m_userId);
    for (auto it = m_unreadTextMessageIdsByRoomId.cbegin(); it != m_unreadTextMessageIdsByRoomId.cend(); ++it) {
        args.append(it.key());
        args.append(it.value().values());
    }
    return args.toByteArray();
}

UnreadTextMessagesSummary UnreadTextMessagesSummary::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return UnreadTextMessagesSummary();
    ArgReader reader(bytes);
    const qint64 userId = reader.readInt64();
    QMap<qint64, FlatSet<qint64>> map;
    while (reader.hasNext()) {
        const qint64 roomId = reader.readInt64();
        const QList<qint64> textMessageIds = reader.readInt64List();
        map.insert(roomId, FlatSet<qint64>(textMessageIds));
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return UnreadTextMessagesSummary();
    }
    return UnreadTextMessagesSummary(userId, map);
}
