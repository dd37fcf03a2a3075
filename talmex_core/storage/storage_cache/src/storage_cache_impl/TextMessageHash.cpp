#include "storage_cache_impl/TextMessageHash.h"

#include "storage_api/TextMessageDao.h"

#include "text_message/TextMessageSet.h"

namespace storage_cache_impl {

TextMessageHash::TextMessageHash(TextMessageDao* dao)
    : m_dao(dao)
    , m_hash(MaxSize)
{
}

TextMessage TextMessageHash::getTextMessage(qint64 textMessageId)
{
    return m_hash.getOrLoad(textMessageId, [this](qint64 id) { return m_dao->selectTextMessageByTextMessageId(id); });
}

TextMessageSet TextMessageHash::getTextMessages(const QList<qint64>& textMessageIds)
{
    QList<TextMessage> found;
    for (qint64 textMessageId : textMessageIds) {
        const TextMessage textMessage = getTextMessage(textMessageId);
        if (!textMessage.isNull())
            found.append(textMessage);
    }
    return TextMessageSet(found);
}

void TextMessageHash::remove(qint64 textMessageId)
{
    m_hash.remove(textMessageId);
}

void TextMessageHash::clear()
{
    m_hash.clear();
}

qsizetype TextMessageHash::size() const
{
    return m_hash.size();
}

} // namespace storage_cache_impl
