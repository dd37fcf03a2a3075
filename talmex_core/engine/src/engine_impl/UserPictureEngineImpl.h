#pragma once

#include "engine/UserPictureEngine.h"
#include "engine_events/EngineEvent.h"

#include <QByteArray>
#include <QHash>

class Engine;
class Storage;

namespace engine_impl {

class UserPictureEngineImpl : public UserPictureEngine {
    Q_OBJECT
public:
    UserPictureEngineImpl(Storage* storage, Engine* engine);

    void setUserPicture(const UserPicture& userPicture) override;
    void setUserPicture(qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties) override;
    void deleteUserPicture(qint64 userId) override;
    UserPicture getUserPictureByUserId(qint64 userId) override;
    QByteArray getUserThumbnail(qint64 userId) override;
    QByteArray getUserPictureLastModifiedByUserIds(const QList<qint64>& userIds) override;
    qint64 getUserPictureLastModifiedByUserId(qint64 userId) override;
    qint64 getUserPictureCount() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    // The 64 by 64 JPEG of the image, or empty bytes when it does not decode.
    static QByteArray makeThumbnail(const QByteArray& imageData);

    Storage* m_storage;
    Engine* m_engine;
    // User id to thumbnail; empty bytes record a user without usable picture.
    QHash<qint64, QByteArray> m_thumbnailCache;
};

} // namespace engine_impl
