#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>

class StorageCache;
class TextMessage;
class TextMessageDao;
class UnreadTextMessagesSummary;

namespace storage_cache_impl {

// Per user asked for, the ids of the unread messages of each of his rooms,
// kept current as messages are stored, changed, deleted and marked as read.
// A message of a room the user belongs to is unread for him while his id is
// not among its read timestamps. No user keeps a room with an empty set.
class UnreadTextMessagesSummaryCache {
public:
    using UnreadIdsByRoomId = QMap<qint64, FlatSet<qint64>>;

    UnreadTextMessagesSummaryCache(TextMessageDao* textMessageDao, StorageCache* storageCache);

    UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId);
    // The user's map, read from the database on first use; the user's entry
    // is created only once that read succeeded.
    const UnreadIdsByRoomId& unreadTextMessageIdsByRoomId(qint64 userId);

    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void onTextMessagesMarkedAsRead(qint64 userId, const QList<qint64>& textMessageIds);
    // The user joined or left a room: his map is read again on next use.
    void onMembershipChanged(qint64 userId);

    void clear();
    qsizetype size() const;

    QByteArray toByteArray() const;
    // Replaces the table only when every summary reads.
    bool fromByteArray(const QByteArray& bytes);

private:
    TextMessageDao* m_textMessageDao;
    QHash<qint64, UnreadIdsByRoomId> m_unreadTextMessageIdsByRoomIdByUserId;
    StorageCache* m_storageCache;
};

} // namespace storage_cache_impl
