/*
 * Keeps users in a list sorted by user id and offers lookups, filters, a case-insensitive name
 * search and two redaction passes over it. Lookups and updates go through sorted_list helpers
 * keyed by userKeyOf, so every path that changes m_users must keep it sorted by id. search is the
 * exception: it appends matches in match order to a result it builds itself. The search folds both
 * the phrase and the names by simple case folding, then scans with a prefix table so its cost
 * stays linear. Redaction rebuilds each User through withProperties, which keeps id, name, status,
 * admin flag and times.
 */
#include "user/UserSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "sets/SortedList.h"

#include <algorithm>

namespace {
// The key passed to every sorted_list call in this file.
qint64 userKeyOf(const User& user)
{
    return user.userId();
}

// Simple case folding, code point by code point, as Qt's case-insensitive
// comparisons fold; a code point keeps its length in UTF-16, so positions in
// the folded text are those in the text.
QString foldedForSearch(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // A lone surrogate, whether a high one with no low after it or a low one on its own, is
        // folded as a single unit and comes back unchanged.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const char32_t foldedPoint = QChar::toCaseFolded(codePoint);
        // A folded code point above U+FFFF is written back as two units, e.g. U+10400 folds to
        // U+10428 and both take two units.
        if (QChar::requiresSurrogates(foldedPoint)) {
            folded += QChar(QChar::highSurrogate(foldedPoint));
            folded += QChar(QChar::lowSurrogate(foldedPoint));
        } else {
            folded += QChar(char16_t(foldedPoint));
        }
    }
    return folded;
}

// The first place of a phrase in folded text, in time linear in both
// (Knuth-Morris-Pratt): QString::indexOf ignoring case may cost the text's
// length times the phrase's.
class FoldedPhraseMatcher {
public:
    // Example of the border table: the phrase "abab" gives m_border = 0, 0, 1, 2.
    explicit FoldedPhraseMatcher(const QString& phrase) : m_phrase(foldedForSearch(phrase)), m_border(m_phrase.size(), 0)
    {
        // m_border[i]: the length of the longest proper border of the
        // phrase's first i + 1 characters.
        qsizetype length = 0;
        for (qsizetype i = 1; i < m_phrase.size(); ++i) {
            // On a mismatch the match falls back to the next shorter border instead of starting
            // over, which keeps the whole loop linear.
            while (length > 0 && m_phrase[i] != m_phrase[length])
                length = m_border[length - 1];
            if (m_phrase[i] == m_phrase[length])
                ++length;
            m_border[i] = length;
        }
    }

    // -1 when the phrase is not in the text; the text is folded here.
    qsizetype indexIn(const QString& text) const
    {
        // An empty phrase matches at 0. Folding keeps the UTF-16 length, so comparing the raw
        // sizes is enough to reject a text shorter than the phrase before folding it.
        if (m_phrase.isEmpty() || text.size() < m_phrase.size())
            return m_phrase.isEmpty() ? 0 : -1;
        const QString folded = foldedForSearch(text);
        qsizetype matched = 0;
        for (qsizetype i = 0; i < folded.size(); ++i) {
            while (matched > 0 && folded[i] != m_phrase[matched])
                matched = m_border[matched - 1];
            if (folded[i] == m_phrase[matched])
                ++matched;
            if (matched == m_phrase.size())
                return i + 1 - matched;
        }
        return -1;
    }

private:
    QString m_phrase;
    QList<qsizetype> m_border;
};

// Copies every field except the hash and the properties. lastModifiedUtcMillis is copied as it is,
// not advanced.
User withProperties(const User& user, const QString& passwordHash, const UserProperties& properties)
{
    return User(user.userId(), user.userName(), passwordHash, user.status(), user.isAdmin(), properties,
                user.createdUtcMillis(), user.lastModifiedUtcMillis());
}
} // namespace

UserSet::UserSet(const QList<User>& users)
    : m_users(sorted_list::fromList(users, userKeyOf))
{
}

User UserSet::getByUserId(qint64 userId) const
{
    const qsizetype i = sorted_list::indexOf(m_users, userId, userKeyOf);
    // An unknown id gives the default, null User.
    return i < 0 ? User() : m_users.at(i);
}

void UserSet::insert(const User& user)
{
    sorted_list::insert(m_users, user, userKeyOf);
}

void UserSet::removeByUserId(qint64 userId)
{
    sorted_list::remove(m_users, userId, userKeyOf);
}

FlatSet<qint64> UserSet::userIds() const
{
    return FlatSet<qint64>(sorted_list::keys(m_users, userKeyOf));
}

UserSet UserSet::filterByIsAdmin(bool isAdmin) const
{
    UserSet result;
    for (const User& user : m_users) {
        if (user.isAdmin() == isAdmin)
            result.insert(user);
    }
    return result;
}

UserSet UserSet::filterByUserIds(const QList<qint64>& userIds) const
{
    return UserSet(sorted_list::filterByKeys(m_users, userIds, userKeyOf));
}

UserSet UserSet::search(const QString& text, int maxCount) const
{
    UserSet result;
    // A non-positive maxCount or blank text returns an empty set before any folding is done.
    if (maxCount <= 0)
        return result;
    // Only the outer whitespace is trimmed, e.g. "  ann lee " searches for "ann lee" with its
    // inner space kept.
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return result;

    // user points into m_users and stays valid because m_users is not modified during this call.
    struct Candidate {
        qsizetype position;
        const User* user;
    };
    const FoldedPhraseMatcher matcher(needle);
    QList<Candidate> candidates;
    for (const User& user : m_users) {
        // The display name is tried only when the user name has no match, so the user name's
        // position is the one ranked when it matches.
        qsizetype position = matcher.indexIn(user.userName());
        if (position < 0)
            position = matcher.indexIn(user.displayName());
        if (position >= 0)
            candidates.append({position, &user});
    }
    // Stable: equal positions stay in ascending user id.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
    // Users are appended straight to m_users, bypassing insert, so the order is by position: user
    // 7 matching at 0 and user 3 matching at 2 come out as 7, 3.
    for (qsizetype i = 0; i < candidates.size() && i < maxCount; ++i)
        result.m_users.append(*candidates.at(i).user);
    return result;
}

void UserSet::clearPasswordHashes()
{
    for (User& user : m_users) {
        // A null user is replaced by the default User instead of being rebuilt through the full
        // constructor.
        if (user.isNull())
            user = User();
        else
            user = withProperties(user, QString(), user.properties());
    }
}

void UserSet::hidePersonalDetailsExcept(const QList<qint64>& userIds)
{
    for (User& user : m_users) {
        // Users whose ids are listed keep every detail. contains scans userIds once for each user.
        if (userIds.contains(user.userId()))
            continue;
        if (user.isNull()) {
            user = User();
            continue;
        }
        const UserProperties& shown = user.properties();
        // Starts from a default record, so every field not copied below is emptied, including the
        // date of birth.
        UserProperties hidden;
        // The address list becomes one empty string, not an empty list, so its size is 1 while
        // firstEmailAddress still gives an empty string.
        hidden.setEmailAddress(QString());
        hidden.m_personalGlobalPermissions = shown.m_personalGlobalPermissions;
        hidden.m_isUserForcedToChangeItsPassword = shown.m_isUserForcedToChangeItsPassword;
        hidden.m_isUserFromDirectoryServer = shown.m_isUserFromDirectoryServer;
        // The password hash is kept here; clearing it is the separate job of clearPasswordHashes.
        user = withProperties(user, user.passwordHash(), hidden);
    }
}

QString UserSet::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserSet::toString"));
    // Only ids are added, so no names, hashes or personal details reach the text.
    for (const User& user : m_users)
        builder.add(QString(), user.userId());
    return builder.toString();
}
