#pragma once

#include <QHash>
#include <QList>

class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Per room asked for, the ascending ids of the users who wrote in it, kept
// current as messages are stored, changed and deleted.
class UserIdsByRoomIdCache {
public:
    explicit UserIdsByRoomIdCache(TextMessageDao* textMessageDao);

    QList<qint64> userIdsByRoomId(qint64 roomId);
    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage);
    // The deleted message may have been its author's last one in the room,
    // so the room's list is dropped and read again when next asked for.
    void onTextMessageDeleted(const TextMessage& textMessage);
    void clear();
    qsizetype size() const;

private:
    TextMessageDao* m_textMessageDao;
    QHash<qint64, QList<qint64>> m_userIdsByRoomId;
};

} // namespace storage_cache_impl
