#pragma once

#include "storage_cache/StorageCache.h"

#include <QByteArray>

#include <memory>

namespace storage_cache_impl {

class AttachmentCache;
class AttachmentDownloadTaskCache;
class AttachmentUploadTaskCache;
class LocalDataItemCache;
class RoomCache;
class ServerPropertyCache;
class TextMessageCache;
class UserCache;
class UserPictureCache;
class UserToRoomRelationCache;

// The write-through storage cache over the wrapped storage, which it owns:
// one cache object per data-access interface, each passing writes to the
// wrapped storage's object before its memory follows. The text message
// cache's costly indexes survive a restart as a snapshot: one local data item
// written at destruction and consumed (deleted) at construction. Triggers in
// the database drop the snapshot as soon as anything else changes. When a
// pass's writes are rolled back (a failed commit or statement), every cache
// is emptied and fills again from the database.
class StorageCacheImpl : public StorageCache {
    Q_OBJECT
public:
    // Throws DataLayerException when reading the snapshot rows fails.
    StorageCacheImpl(Storage* storage, QObject* parent = nullptr);
    // Saves the snapshot, then frees the caches and the wrapped storage; a
    // failed save is logged and does not stop the rest.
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
    bool hasUncommittedWrites() const override;
    bool isCommitFailureWithoutWrites() const override;

    void clear() override;
    QString toString() const override;
    void saveToLocalDataItem() override;

    // The snapshot's bytes: version 1, the text message cache's payload and
    // the SHA-1 of that payload.
    QByteArray toByteArray() const;
    // Empties every cache, then restores the text message cache; false (with
    // every cache empty) when the bytes cannot be used.
    bool fromByteArray(const QByteArray& bytes);

private:
    void loadFromLocalDataItem();

    Storage* m_storage;
    std::unique_ptr<UserCache> m_userCache;
    std::unique_ptr<UserPictureCache> m_userPictureCache;
    std::unique_ptr<RoomCache> m_roomCache;
    std::unique_ptr<UserToRoomRelationCache> m_userToRoomRelationCache;
    std::unique_ptr<TextMessageCache> m_textMessageCache;
    std::unique_ptr<AttachmentCache> m_attachmentCache;
    std::unique_ptr<AttachmentUploadTaskCache> m_attachmentUploadTaskCache;
    std::unique_ptr<AttachmentDownloadTaskCache> m_attachmentDownloadTaskCache;
    std::unique_ptr<LocalDataItemCache> m_localDataItemCache;
    std::unique_ptr<ServerPropertyCache> m_serverPropertyCache;
};

} // namespace storage_cache_impl
