/*
 * Declares the storage-backed implementation of UserPictureEngine: it reads and writes user
 * pictures through a Storage and holds the owning Engine. Alongside the stored pictures it keeps
 * an in-memory thumbnail cache per user, m_thumbnailCache, which is the only data it carries
 * between calls. Changes can be announced through the engineEvent signal.
 */
#pragma once

#include "engine/UserPictureEngine.h"
#include "engine_events/EngineEvent.h"

#include <QByteArray>
#include <QHash>

// Forward declarations are enough here because the class only holds pointers to Engine and
// Storage.
class Engine;
class Storage;

namespace engine_impl {

class UserPictureEngineImpl : public UserPictureEngine {
    Q_OBJECT
public:
    UserPictureEngineImpl(Storage* storage, Engine* engine);

    void setUserPicture(const UserPicture& userPicture) override;
    void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) override;
    void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties,
                        const QByteArray& thumbnail) override;
    void deleteUserPicture(qint64 userId) override;
    UserPicture getUserPictureByUserId(qint64 userId) override;
    QByteArray getUserThumbnail(qint64 userId) override;
    std::optional<QByteArray> findUserThumbnail(qint64 userId) override;
    void keepUserThumbnail(qint64 userId, qint64 pictureLastModified, const QByteArray& thumbnail) override;
    QByteArray getUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) override;
    qint64 getUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 getUserPictureCount() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    // Stores the picture, keeping the thumbnail given (none: made when asked).
    void storeUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties,
                          const std::optional<QByteArray>& thumbnail);

    Storage* m_storage;
    Engine* m_engine;
    // User id to thumbnail; empty bytes record a user without usable picture.
    QHash<qint64, QByteArray> m_thumbnailCache;
};

} // namespace engine_impl
