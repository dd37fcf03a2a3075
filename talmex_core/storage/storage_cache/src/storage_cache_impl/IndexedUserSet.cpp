/*
 * Keeps the name, mailbox and admin indexes in step with the user set on each insert and removal.
 * insert finds the stored user by id, drops what the new version replaces, then adds the new
 * entries; mailbox entries are rebuilt only when the first address changes.
 */
#include "storage_cache_impl/IndexedUserSet.h"

#include "user/EmailAddressKey.h"

namespace storage_cache_impl {

IndexedUserSet::IndexedUserSet(const UserSet& users)
{
    for (const User& user : users.users())
        insert(user);
}

void IndexedUserSet::insert(const User& user)
{
    const User old = m_userSet.getByUserId(user.userId());
    const QString emailAddress = user.properties().firstEmailAddress();
    // An unchanged address keeps its mailbox entry, so emailAddressKey is not run again.
    const bool isSameAddress = !old.isNull() && old.properties().firstEmailAddress() == emailAddress;
    if (!old.isNull()) {
        // The old name goes first so a rename no longer finds the user under it.
        m_userNameToUserIdHash.remove(old.userName());
        if (!isSameAddress)
            removeMailboxOf(user.userId());
    }
    m_userSet.insert(user);
    m_userNameToUserIdHash.insert(user.userName(), user.userId());
    if (user.isAdmin())
        m_adminUserIds.insert(user.userId());
    else
        m_adminUserIds.erase(user.userId());
    if (isSameAddress)
        return;
    const QString mailbox = emailAddressKey(emailAddress);
    if (mailbox.isNull())
        return;
    m_mailboxToUserIds[mailbox].insert(user.userId());
    m_userIdToMailbox.insert(user.userId(), mailbox);
}

void IndexedUserSet::removeByUserId(qint64 userId)
{
    m_userSet.removeByUserId(userId);
    // The name index is searched by value, so this walks every name.
    m_userNameToUserIdHash.removeIf([userId](const QHash<QString, qint64>::iterator& it) { return it.value() == userId; });
    removeMailboxOf(userId);
    m_adminUserIds.erase(userId);
}

void IndexedUserSet::removeMailboxOf(qint64 userId)
{
    const auto mailbox = m_userIdToMailbox.constFind(userId);
    if (mailbox == m_userIdToMailbox.cend())
        return;
    const auto userIds = m_mailboxToUserIds.find(*mailbox);
    if (userIds != m_mailboxToUserIds.end()) {
        userIds->erase(userId);
        // An emptied set is erased, so every set held is non-empty and getByEmailAddress may take
        // its first element.
        if (userIds->empty())
            m_mailboxToUserIds.erase(userIds);
    }
    m_userIdToMailbox.erase(mailbox);
}

UserSet IndexedUserSet::admins() const
{
    QList<User> admins;
    admins.reserve(qsizetype(m_adminUserIds.size()));
    for (qint64 userId : m_adminUserIds)
        admins.append(m_userSet.getByUserId(userId));
    return UserSet(admins);
}

User IndexedUserSet::getByUserName(const QString& userName) const
{
    // -1 stands for a name not in the index.
    return m_userSet.getByUserId(m_userNameToUserIdHash.value(userName, -1));
}

User IndexedUserSet::getByEmailAddress(const QString& emailAddress) const
{
    const QString mailbox = emailAddressKey(emailAddress);
    if (mailbox.isNull())
        return User();
    const auto userIds = m_mailboxToUserIds.constFind(mailbox);
    // std::set is ordered, so cbegin gives the least id: users 9 and 4 at one mailbox yield user
    // 4.
    return userIds == m_mailboxToUserIds.cend() ? User() : m_userSet.getByUserId(*userIds->cbegin());
}

} // namespace storage_cache_impl
