/*
 * Passes every picture read and write unchanged to the wrapped UserPictureDao, keeping no state
 * besides that pointer. It holds no entries, so there is nothing to evict or invalidate, and each
 * call costs one DAO call.
 */
#include "storage_cache_impl/UserPictureCache.h"

#include "user/UserPicture.h"

#include "prime/StringUtil.h"

namespace storage_cache_impl {

UserPictureCache::UserPictureCache(UserPictureDao* dao)
    : m_dao(dao)
{
}

void UserPictureCache::insertOrReplaceUserPicture(const UserPicture& userPicture)
{
    // Nothing is held, so a write needs no invalidation here.
    m_dao->insertOrReplaceUserPicture(userPicture);
}

void UserPictureCache::deleteUserPictureByUserId(qint64 userId)
{
    m_dao->deleteUserPictureByUserId(userId);
}

UserPicture UserPictureCache::selectUserPictureByUserId(qint64 userId)
{
    return m_dao->selectUserPictureByUserId(userId);
}

QByteArray UserPictureCache::selectUserPictureLastModifiedByUserIds(const QList<qint64>& userIds)
{
    return m_dao->selectUserPictureLastModifiedByUserIds(userIds);
}

qint64 UserPictureCache::selectUserPictureLastModifiedByUserId(qint64 userId)
{
    return m_dao->selectUserPictureLastModifiedByUserId(userId);
}

qint64 UserPictureCache::selectUserPictureCount()
{
    return m_dao->selectUserPictureCount();
}

QString UserPictureCache::toString() const
{
    // The bracketed count is always 0, since no entry is ever held; the fresh-cache test expects
    // exactly "UserPictureCache[0]".
    return StringUtil::shortClassNameFromFullMethodName(
               QStringLiteral("storage_cache_impl::UserPictureCache::toString"))
        + QLatin1String("[0]");
}

} // namespace storage_cache_impl
