#include "storage_cache_impl/TextMessageHash.h"

#include "storage_api/TextMessageDao.h"

#include "text_message/TextMessageSet.h"

namespace storage_cache_impl {

namespace {

qsizetype heldBytesOf(const TextMessage& textMessage)
{
    return textMessage.text().size() * qsizetype(sizeof(QChar)) + textMessage.properties().toByteArray().size();
}

} // namespace

TextMessageHash::TextMessageHash(TextMessageDao* dao)
    : m_dao(dao)
    , m_hash(MaxSize, MaxHeldBytes, &heldBytesOf)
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

qsizetype TextMessageHash::heldBytes() const
{
    return m_hash.weight();
}

} // namespace storage_cache_impl
