#include "storage_cache_impl/UserCache.h"

#include "storage_cache_impl/IndexedUserSet.h"

#include "prime/StringUtil.h"

namespace storage_cache_impl {

UserCache::UserCache(UserDao* dao)
    : m_dao(dao)
{
}

UserCache::~UserCache() = default;

qint64 UserCache::nextUserId()
{
    return m_dao->nextUserId();
}

void UserCache::insertOrReplaceUser(const User& user)
{
    m_dao->insertOrReplaceUser(user);
    users().insert(user);
}

void UserCache::deleteUserByUserId(qint64 userId)
{
    m_dao->deleteUserByUserId(userId);
    users().removeByUserId(userId);
}

User UserCache::selectUserByUserId(qint64 userId)
{
    return users().userSet().getByUserId(userId);
}

User UserCache::selectUserByUserName(const QString& userName)
{
    return users().getByUserName(userName);
}

User UserCache::selectUserByEmailAddress(const QString& emailAddress)
{
    return users().getByEmailAddress(emailAddress);
}

UserSet UserCache::selectAllUsers()
{
    return users().userSet();
}

UserSet UserCache::selectUsersByIsAdmin(bool isAdmin)
{
    return isAdmin ? users().admins() : users().userSet().filterByIsAdmin(false);
}

void UserCache::clear()
{
    m_userSetPtr.reset();
}

QString UserCache::toString() const
{
    const qsizetype count = m_userSetPtr ? m_userSetPtr->userSet().size() : 0;
    return StringUtil::shortClassNameFromFullMethodName(QStringLiteral("storage_cache_impl::UserCache::toString"))
        + QLatin1Char('[') + QString::number(count) + QLatin1Char(']');
}

IndexedUserSet& UserCache::users()
{
    if (!m_userSetPtr)
        m_userSetPtr = std::make_unique<IndexedUserSet>(m_dao->selectAllUsers());
    return *m_userSetPtr;
}

} // namespace storage_cache_impl
