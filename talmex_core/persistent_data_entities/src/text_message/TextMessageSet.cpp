/*
 * Keeps messages in a list sorted by id through the sorted_list helpers. textMessageKeyOf is the
 * key for both building and inserting.
 */
#include "text_message/TextMessageSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "sets/SortedList.h"


namespace {
// Only the id orders and matches messages. Two messages with the same id and different content
// count as one entry.
qint64 textMessageKeyOf(const TextMessage& textMessage)
{
    return textMessage.textMessageId();
}
} // namespace

TextMessageSet::TextMessageSet(const QList<TextMessage>& textMessages)
    : m_textMessages(sorted_list::fromList(textMessages, textMessageKeyOf))
{
}

// One element is already sorted, so no helper is needed.
TextMessageSet::TextMessageSet(const TextMessage& textMessage)
    : m_textMessages{textMessage}
{
}

void TextMessageSet::insert(const TextMessage& textMessage)
{
    sorted_list::insert(m_textMessages, textMessage, textMessageKeyOf);
}

QString TextMessageSet::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("TextMessageSet::toString"));
    for (const TextMessage& textMessage : m_textMessages)
        builder.add(QString(), textMessage.toString());
    return builder.toString();
}
