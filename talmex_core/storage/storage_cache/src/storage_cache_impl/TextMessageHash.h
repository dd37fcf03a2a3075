#pragma once

#include "storage_cache_impl/LruMap.h"

#include "text_message/TextMessage.h"

#include <QList>

class TextMessageDao;
class TextMessageSet;

namespace storage_cache_impl {

// The text messages last read by id, at most 10240 of them; the least
// recently used one goes first. Only stored (non-null) messages are held.
class TextMessageHash {
public:
    static constexpr qsizetype MaxSize = 0x2800;

    explicit TextMessageHash(TextMessageDao* dao);

    // The message from memory, else from the database (then kept); the null
    // message when the database has none.
    TextMessage getTextMessage(qint64 textMessageId);
    // Each id counts as one use; missing ids are skipped.
    TextMessageSet getTextMessages(const QList<qint64>& textMessageIds);
    void remove(qint64 textMessageId);
    void clear();
    qsizetype size() const;

private:
    TextMessageDao* m_dao;
    LruMap<TextMessage> m_hash;
};

} // namespace storage_cache_impl
