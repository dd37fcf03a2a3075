#pragma once

#include <QString>

// One user's reaction to a text message, such as one emoji.
class TextMessageUserReaction {
public:
    // The null reaction: no text, user -1, time 0.
    TextMessageUserReaction() = default;
    TextMessageUserReaction(const QString& reactionUnicodeText, qint64 userId, qint64 createdUtcMillis)
        : m_reactionUnicodeText(reactionUnicodeText)
        , m_userId(userId)
        , m_createdUtcMillis(createdUtcMillis)
    {
    }

    // The shared null reaction, returned where a look-up finds nothing.
    static const TextMessageUserReaction& nullReaction();

    // Has a text and a user id of 0 or more.
    bool isValid() const { return !m_reactionUnicodeText.isEmpty() && m_userId >= 0; }

    const QString& reactionUnicodeText() const { return m_reactionUnicodeText; }
    qint64 userId() const { return m_userId; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }

    // Two invalid reactions are equal; valid ones when every member is.
    friend bool operator==(const TextMessageUserReaction& a, const TextMessageUserReaction& b)
    {
        if (!a.isValid() && !b.isValid())
            return true;
        return a.m_reactionUnicodeText == b.m_reactionUnicodeText && a.m_userId == b.m_userId
            && a.m_createdUtcMillis == b.m_createdUtcMillis;
    }

private:
    QString m_reactionUnicodeText;
    qint64 m_userId = -1;
    qint64 m_createdUtcMillis = 0;
};
