#include "text_message/TextMessageSet.h"

#include "prime/StringUtil.h"
#include "sets/SortedList.h"

#include <QStringList>

namespace {
qint64 keyOf(const TextMessage& textMessage)
{
    return textMessage.textMessageId();
}
} // namespace

TextMessageSet::TextMessageSet(const QList<TextMessage>& textMessages)
    : m_textMessages(sorted_list::fromList(textMessages, keyOf))
{
}

TextMessageSet::TextMessageSet(const TextMessage& textMessage)
    : m_textMessages{textMessage}
{
}

void TextMessageSet::insert(const TextMessage& textMessage)
{
    sorted_list::insert(m_textMessages, textMessage, keyOf);
}

QString TextMessageSet::toString() const
{
    QStringList items;
    for (const TextMessage& textMessage : m_textMessages)
        items.append(textMessage.toString());
    return StringUtil::shortClassNameFromFullMethodName("TextMessageSet::toString") + QLatin1Char('[')
        + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
