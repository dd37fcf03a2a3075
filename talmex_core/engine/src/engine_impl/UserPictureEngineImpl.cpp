/*
 * Stores, replaces, deletes and reads user pictures through the DAO, and keeps a thumbnail cache
 * keyed by user id. Every write path drops the cached thumbnail first. The cache is refilled from
 * a thumbnail passed with the picture, from makeUserThumbnail over the stored image, or with an
 * empty array for a known user without a picture. Both imageData overloads go through
 * storeUserPicture. It keeps the first creation time and hands the finished UserPicture to the
 * engine's picture engine through setUserPicture(UserPicture), which checks the user again and
 * emits the change event.
 */
#include "engine_impl/UserPictureEngineImpl.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/UserEngine.h"
#include "engine/UserThumbnail.h"
#include "engine_events/UserPictureChangedEngineEvent.h"
#include "engine_events/UserPictureDeletedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "storage_api/Storage.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserPictureDao.h"
#include "user/User.h"
#include "user/UserPicture.h"

#include <QDateTime>

namespace engine_impl {

UserPictureEngineImpl::UserPictureEngineImpl(Storage* storage, Engine* engine)
    : UserPictureEngine(engine), m_storage(storage), m_engine(engine)
{
}

void UserPictureEngineImpl::setUserPicture(const UserPicture& userPicture)
{
    // The cache entry is dropped even when the user is unknown and nothing is stored.
    m_thumbnailCache.remove(userPicture.userId());
    if (m_storage->userDao()->selectUserByUserId(userPicture.userId()).isNull()) {
        log::critical() << EngineUtil::userNotFoundText(userPicture.userId());
        return;
    }
    m_storage->userPictureDao()->insertOrReplaceUserPicture(userPicture);
    const UserPictureChangedEngineEvent event(userPicture.userId());
    Q_EMIT engineEvent(event);
}

void UserPictureEngineImpl::setUserPicture(qint64 userId, const QByteArray& imageData,
                                           const UserPictureProperties& properties)
{
    storeUserPicture(userId, imageData, properties, std::nullopt);
}

void UserPictureEngineImpl::setUserPicture(qint64 userId, const QByteArray& imageData,
                                           const UserPictureProperties& properties, const QByteArray& thumbnail)
{
    storeUserPicture(userId, imageData, properties, thumbnail);
}

void UserPictureEngineImpl::storeUserPicture(qint64 userId, const QByteArray& imageData,
                                             const UserPictureProperties& properties,
                                             const std::optional<QByteArray>& thumbnail)
{
    m_thumbnailCache.remove(userId);
    if (m_storage->userDao()->selectUserByUserId(userId).isNull()) {
        log::critical() << EngineUtil::userNotFoundText(userId);
        return;
    }
    const UserPicture stored = m_storage->userPictureDao()->selectUserPictureByUserId(userId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Example: a picture first stored at 1000 and replaced at 5000 is written with created 1000
    // and now 5000. A first picture gets now for both.
    const qint64 created = stored.isNull() ? now : stored.createdUtcMillis();
    m_engine->userPictureEngine()->setUserPicture(UserPicture(userId, imageData, properties, created, now));
    // Kept once stored, before anyone told of the change can ask for it.
    if (thumbnail.has_value())
        m_thumbnailCache.insert(userId, *thumbnail);
}

void UserPictureEngineImpl::deleteUserPicture(qint64 userId)
{
    // The event is emitted whether or not a picture was stored.
    m_thumbnailCache.remove(userId);
    m_storage->userPictureDao()->deleteUserPictureByUserId(userId);
    const UserPictureDeletedEngineEvent event(userId);
    Q_EMIT engineEvent(event);
}

UserPicture UserPictureEngineImpl::getUserPictureByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureByUserId(userId);
}

QByteArray UserPictureEngineImpl::getUserThumbnail(qint64 userId)
{
    if (const std::optional<QByteArray> known = findUserThumbnail(userId))
        return *known;
    // Reached only when findUserThumbnail knows a picture exists but has no cached thumbnail. The
    // whole image is read, and the result is cached.
    const UserPicture picture = m_engine->userPictureEngine()->getUserPictureByUserId(userId);
    const QByteArray thumbnail = makeUserThumbnail(picture.imageData());
    m_thumbnailCache.insert(userId, thumbnail);
    return thumbnail;
}

std::optional<QByteArray> UserPictureEngineImpl::findUserThumbnail(qint64 userId)
{
    const auto cached = m_thumbnailCache.constFind(userId);
    if (cached != m_thumbnailCache.cend())
        return *cached;
    // An unknown user gets an empty thumbnail without caching it, so a user created later under
    // that id is not shown as pictureless.
    if (m_engine->userEngine()->getUserByUserId(userId).isNull())
        return QByteArray();
    // Whether a picture is stored, without reading its bytes.
    if (getUserPictureLastModifiedByUserId(userId) == -1) {
        m_thumbnailCache.insert(userId, QByteArray());
        return QByteArray();
    }
    // Empty means a picture exists but no thumbnail is cached, and the caller has to build one.
    return std::nullopt;
}

void UserPictureEngineImpl::keepUserThumbnail(qint64 userId, qint64 pictureLastModified, const QByteArray& thumbnail)
{
    // The thumbnail is kept only if the picture's last-modified time still matches the one it was
    // built from. A picture replaced meanwhile has a different time, so the old thumbnail is not
    // cached; -1 never caches.
    if (pictureLastModified != -1 && getUserPictureLastModifiedByUserId(userId) == pictureLastModified)
        m_thumbnailCache.insert(userId, thumbnail);
}

QByteArray UserPictureEngineImpl::getUserPictureLastModifiedByUserIds(const QList<qint64>& userIds)
{
    return m_storage->userPictureDao()->selectUserPictureLastModifiedByUserIds(userIds);
}

qint64 UserPictureEngineImpl::getUserPictureLastModifiedByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureLastModifiedByUserId(userId);
}

qint64 UserPictureEngineImpl::getUserPictureCount()
{
    return m_storage->userPictureDao()->selectUserPictureCount();
}

} // namespace engine_impl
