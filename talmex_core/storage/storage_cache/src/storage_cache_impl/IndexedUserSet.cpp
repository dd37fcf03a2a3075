#include "storage_cache_impl/IndexedUserSet.h"

namespace storage_cache_impl {

IndexedUserSet::IndexedUserSet(const UserSet& users)
{
    for (const User& user : users.users())
        insert(user);
}

void IndexedUserSet::insert(const User& user)
{
    const User old = m_userSet.getByUserId(user.userId());
    if (!old.isNull())
        m_userNameToUserIdHash.remove(old.userName());
    m_userSet.insert(user);
    m_userNameToUserIdHash.insert(user.userName(), user.userId());
}

void IndexedUserSet::removeByUserId(qint64 userId)
{
    m_userSet.removeByUserId(userId);
    m_userNameToUserIdHash.removeIf([userId](const QHash<QString, qint64>::iterator& it) { return it.value() == userId; });
}

User IndexedUserSet::getByUserName(const QString& userName) const
{
    return m_userSet.getByUserId(m_userNameToUserIdHash.value(userName, -1));
}

} // namespace storage_cache_impl
