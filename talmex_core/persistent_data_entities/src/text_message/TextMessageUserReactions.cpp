/*
 * Keeps reactions in groups, each holding one text, and changes them only through setUserReaction.
 * It takes out the user's current reaction, adds the new one unless it has the same text, then
 * normalizes. Only normalize drops empty groups and orders groups by size, so every change path
 * ends with it. The byte form holds the group count, then each group's text, size and (user, time)
 * pairs. Reading drops invalid reactions and sorts by time but does not normalize.
 */
#include "text_message/TextMessageUserReactions.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {
// A group holds a single text, so its first reaction names it. An empty group has no name.
QString groupText(const QList<TextMessageUserReaction>& group)
{
    return group.isEmpty() ? QString() : group.first().reactionUnicodeText();
}

// Time alone orders reactions. lower_bound with this places a new reaction before others with an
// equal time.
bool byTime(const TextMessageUserReaction& a, const TextMessageUserReaction& b)
{
    return a.createdUtcMillis() < b.createdUtcMillis();
}
} // namespace

void TextMessageUserReactions::setUserReaction(qint64 userId, const QString& reactionUnicodeText)
{
    setUserReaction(userId, reactionUnicodeText, QDateTime::currentMSecsSinceEpoch());
}

void TextMessageUserReactions::setUserReaction(qint64 userId, const QString& reactionUnicodeText,
                                               qint64 nowUtcMillis)
{
    // Checked first, because takeUserReaction reports no match as user -1.
    if (userId < 0)
        return;
    if (reactionUnicodeText.isEmpty()) {
        // Normalizes only when something was removed, since removing a reaction may empty a group.
        if (takeUserReaction(userId).userId() >= 0)
            normalize();
        return;
    }
    // Taking out first means a switch from text a to text b leaves a's group, keeping one reaction
    // per user.
    const TextMessageUserReaction taken = takeUserReaction(userId);
    // The same reaction again withdraws it.
    if (!(taken.isValid() && taken.reactionUnicodeText() == reactionUnicodeText))
        addUserReaction(TextMessageUserReaction(reactionUnicodeText, userId, nowUtcMillis));
    // Runs even when nothing was added. Example: a:{1,2}, b:{3}; user 2 picks b, giving a:{1},
    // b:{3,2}, and normalize moves b first.
    normalize();
}

TextMessageUserReaction TextMessageUserReactions::takeUserReaction(qint64 userId)
{
    for (Group& group : m_groups) {
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (group.at(i).userId() == userId)
                return group.takeAt(i);
        }
    }
    return TextMessageUserReaction::nullReaction();
}

void TextMessageUserReactions::addUserReaction(const TextMessageUserReaction& reaction)
{
    for (Group& group : m_groups) {
        if (groupText(group) != reaction.reactionUnicodeText())
            continue;
        // Removes any entry of the same user in this group, keeping one per user even if it was
        // not taken out first.
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (group.at(i).userId() == reaction.userId()) {
                group.removeAt(i);
                break;
            }
        }
        // Inserting at its time position keeps the group ascending without a full sort.
        const auto at = std::lower_bound(group.begin(), group.end(), reaction, byTime);
        group.insert(at, reaction);
        return;
    }
    Group group;
    if (reaction.isValid())
        group.append(reaction);
    m_groups.append(group);
}

void TextMessageUserReactions::normalize()
{
    // Empty groups are dropped before sorting. stable_sort turns sizes [2, 3, 2] into [3, 2, 2],
    // with the two 2s in their earlier order.
    m_groups.removeIf([](const Group& group) { return group.isEmpty(); });
    std::stable_sort(m_groups.begin(), m_groups.end(),
                     [](const Group& a, const Group& b) { return a.size() > b.size(); });
}

QByteArray TextMessageUserReactions::toByteArray() const
{
    // No groups give empty bytes, which fromByteArray returns as no reactions without parsing.
    if (m_groups.isEmpty())
        return QByteArray();
    ArgList args;
    // The counts come before their items, so the reader knows how many values follow.
    args.append(qint32(m_groups.size()));
    for (const Group& group : m_groups) {
        args.append(groupText(group));
        args.append(qint32(group.size()));
        for (const TextMessageUserReaction& reaction : group) {
            args.append(reaction.userId());
            args.append(reaction.createdUtcMillis());
        }
    }
    return args.toByteArray();
}

TextMessageUserReactions TextMessageUserReactions::fromByteArray(const QByteArray& bytes)
{
    TextMessageUserReactions result;
    if (bytes.isEmpty())
        return result;

    ArgReader reader(bytes);
    // A negative count runs no groups.
    const qint32 groupCount = reader.readInt32();
    for (qint32 g = 0; g < groupCount && !reader.hasError(); ++g) {
        const QString text = reader.readString();
        const qint32 reactionCount = reader.readInt32();
        // Checked before building the group, so a truncated header adds nothing.
        if (reader.hasError())
            break;
        Group group;
        for (qint32 r = 0; r < reactionCount; ++r) {
            const qint64 userId = reader.readInt64();
            const qint64 createdUtcMillis = reader.readInt64();
            if (reader.hasError())
                break;
            group.append(TextMessageUserReaction(text, userId, createdUtcMillis));
        }
        // The inner break leaves only the inner loop; this check stops the outer one too.
        if (reader.hasError())
            break;
        group.removeIf([](const TextMessageUserReaction& reaction) { return !reaction.isValid(); });
        std::stable_sort(group.begin(), group.end(), byTime);
        result.m_groups.append(group);
    }
    if (reader.hasError()) {
        qCritical() << reader.errorText();
        // Any error discards the groups read so far instead of keeping them.
        return TextMessageUserReactions();
    }
    return result;
}
