#pragma once

#include "text_message/TextMessage.h"

#include <QList>

// Text messages in ascending order of id, one per id. Copies share the list.
class TextMessageSet {
public:
    TextMessageSet() = default;
    // Sorts by id; of repeated ids one message remains.
    explicit TextMessageSet(const QList<TextMessage>& textMessages);
    // The set of this one message, null or not.
    explicit TextMessageSet(const TextMessage& textMessage);

    // Replaces a message with the same id.
    void insert(const TextMessage& textMessage);

    const QList<TextMessage>& textMessages() const { return m_textMessages; }
    qsizetype size() const { return m_textMessages.size(); }
    bool isEmpty() const { return m_textMessages.isEmpty(); }
    const TextMessage& at(qsizetype i) const { return m_textMessages.at(i); }
    QList<TextMessage>::const_iterator begin() const { return m_textMessages.cbegin(); }
    QList<TextMessage>::const_iterator end() const { return m_textMessages.cend(); }

    QString toString() const;

private:
    QList<TextMessage> m_textMessages;
};
