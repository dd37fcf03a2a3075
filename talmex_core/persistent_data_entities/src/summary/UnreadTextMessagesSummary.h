#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QMap>

// One user's unread text messages, grouped by room.
class UnreadTextMessagesSummary {
public:
    UnreadTextMessagesSummary() = default;
    UnreadTextMessagesSummary(qint64 userId, const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    const QMap<qint64, FlatSet<qint64>>& unreadTextMessageIdsByRoomId() const
    {
        return m_unreadTextMessageIdsByRoomId;
    }
    // 0 for a room without an entry.
    int unreadCountInRoom(qint64 roomId) const;

    // Empty for the null summary; else the user id, then per room its id and
    // its message ids.
    QByteArray toByteArray() const;
    static UnreadTextMessagesSummary fromByteArray(const QByteArray& bytes);

    friend bool operator==(const UnreadTextMessagesSummary& a, const UnreadTextMessagesSummary& b)
    {
        return a.m_isNull == b.m_isNull && a.m_userId == b.m_userId
            && a.m_unreadTextMessageIdsByRoomId == b.m_unreadTextMessageIdsByRoomId;
    }

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    QMap<qint64, FlatSet<qint64>> m_unreadTextMessageIdsByRoomId;
};
