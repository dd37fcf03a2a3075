#pragma once

#include "storage_cache_impl/LruMap.h"

#include "text_message/TextMessage.h"

#include <QList>

class TextMessageDao;
class TextMessageSet;

namespace storage_cache_impl {

// The text messages last read by id, at most 10240 of them and at most
// 64 MiB of their texts and properties; the least recently used one goes
// first. Only stored (non-null) messages are held. (A message may hold a
// text of a million characters: a count alone would let the messages read
// by id keep gigabytes.)
class TextMessageHash {
public:
    static constexpr qsizetype MaxSize = 0x2800;
    static constexpr qsizetype MaxHeldBytes = 64 * 1024 * 1024;

    explicit TextMessageHash(TextMessageDao* dao);

    // The message from memory, else from the database (then kept); the null
    // message when the database has none.
    TextMessage getTextMessage(qint64 textMessageId);
    // Each id counts as one use; missing ids are skipped.
    TextMessageSet getTextMessages(const QList<qint64>& textMessageIds);
    void remove(qint64 textMessageId);
    void clear();
    qsizetype size() const;
    // The bytes the held messages' texts and properties take in memory.
    qsizetype heldBytes() const;

private:
    TextMessageDao* m_dao;
    LruMap<TextMessage> m_hash;
};

} // namespace storage_cache_impl
