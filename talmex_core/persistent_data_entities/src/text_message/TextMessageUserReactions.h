#pragma once

#include "text_message/TextMessageUserReaction.h"

#include <QByteArray>
#include <QList>

// The users' reactions to a text message, grouped by reaction text. Every
// change leaves no empty group, at most one reaction per user, reactions in
// ascending time within a group and groups by descending size (ties keep
// their order). Bytes read are taken as they are until the next change.
class TextMessageUserReactions {
public:
    TextMessageUserReactions() = default;

    // Sets, replaces or (with an empty text, or the same text again)
    // withdraws the user's reaction. Negative user ids are ignored.
    void setUserReaction(qint64 userId, const QString& reactionUnicodeText);

    QByteArray toByteArray() const;
    // Damaged bytes are logged and give no reactions.
    static TextMessageUserReactions fromByteArray(const QByteArray& bytes);

    friend bool operator==(const TextMessageUserReactions&, const TextMessageUserReactions&) = default;

private:
    using Group = QList<TextMessageUserReaction>;

    void setUserReaction(qint64 userId, const QString& reactionUnicodeText, qint64 nowUtcMillis);
    // Removes and returns the user's first reaction, or the null reaction.
    TextMessageUserReaction takeUserReaction(qint64 userId);
    void addUserReaction(const TextMessageUserReaction& reaction);
    void normalize();

    QList<Group> m_groups;

    friend class TextMessageUserReactionsTestAccess;
};
