#include "user/UserSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "sets/SortedList.h"

#include <algorithm>

namespace {
qint64 userKeyOf(const User& user)
{
    return user.userId();
}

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
    if (maxCount <= 0)
        return result;
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return result;

    struct Candidate {
        qsizetype position;
        const User* user;
    };
    QList<Candidate> candidates;
    for (const User& user : m_users) {
        qsizetype position = user.userName().indexOf(needle, 0, Qt::CaseInsensitive);
        if (position < 0)
            position = user.displayName().indexOf(needle, 0, Qt::CaseInsensitive);
        if (position >= 0)
            candidates.append({position, &user});
    }
    // Stable: equal positions stay in ascending user id.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
    for (qsizetype i = 0; i < candidates.size() && i < maxCount; ++i)
        result.m_users.append(*candidates.at(i).user);
    return result;
}

void UserSet::clearPasswordHashes()
{
    for (User& user : m_users) {
        if (user.isNull())
            user = User();
        else
            user = withProperties(user, QString(), user.properties());
    }
}

void UserSet::hidePersonalDetailsExcept(const QList<qint64>& userIds)
{
    for (User& user : m_users) {
        if (userIds.contains(user.userId()))
            continue;
        if (user.isNull()) {
            user = User();
            continue;
        }
        const UserProperties& shown = user.properties();
        UserProperties hidden;
        hidden.setEmailAddress(QString());
        hidden.m_personalGlobalPermissions = shown.m_personalGlobalPermissions;
        hidden.m_isUserForcedToChangeItsPassword = shown.m_isUserForcedToChangeItsPassword;
        hidden.m_isUserFromDirectoryServer = shown.m_isUserFromDirectoryServer;
        user = withProperties(user, user.passwordHash(), hidden);
    }
}

QString UserSet::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserSet::toString"));
    for (const User& user : m_users)
        builder.add(QString(), user.userId());
    return builder.toString();
}
