#pragma once

#include "storage_cache/StorageCache.h"

#include <memory>

namespace storage_cache_impl {

class RoomCache;
class UserCache;
class UserPictureCache;
class UserToRoomRelationCache;

// The write-through storage cache over the wrapped storage, which it owns:
// one cache object per data-access interface, each passing writes to the
// wrapped storage's object before its memory follows.
class StorageCacheImpl : public StorageCache {
    Q_OBJECT
public:
    StorageCacheImpl(Storage* storage, QObject* parent = nullptr);
    // Saves the snapshot, then frees the caches and the wrapped storage.
    ~StorageCacheImpl() override;

    UserDao* userDao() override;
    UserPictureDao* userPictureDao() override;
    RoomDao* roomDao() override;
    UserToRoomRelationDao* userToRoomRelationDao() override;
    TextMessageDao* textMessageDao() override;
    AttachmentDao* attachmentDao() override;
    AttachmentUploadTaskDao* attachmentUploadTaskDao() override;
    AttachmentDownloadTaskDao* attachmentDownloadTaskDao() override;
    LocalDataItemDao* localDataItemDao() override;
    ServerPropertyDao* serverPropertyDao() override;
    UserSessionSnapshotDao* userSessionSnapshotDao() override;
    const QString& databaseFilePathName() const override;

    void clear() override;
    QString toString() const override;
    void saveToLocalDataItem() override;

private:
    Storage* m_storage;
    std::unique_ptr<UserCache> m_userCache;
    std::unique_ptr<UserPictureCache> m_userPictureCache;
    std::unique_ptr<RoomCache> m_roomCache;
    std::unique_ptr<UserToRoomRelationCache> m_userToRoomRelationCache;
};

} // namespace storage_cache_impl
