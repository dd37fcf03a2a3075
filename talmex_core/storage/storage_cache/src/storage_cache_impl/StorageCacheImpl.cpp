#include "storage_cache_impl/StorageCacheImpl.h"

#include "storage_cache_impl/RoomCache.h"
#include "storage_cache_impl/UserCache.h"
#include "storage_cache_impl/UserPictureCache.h"
#include "storage_cache_impl/UserToRoomRelationCache.h"

#include "prime/StringUtil.h"

#include <QStringList>

namespace storage_cache_impl {

StorageCacheImpl::StorageCacheImpl(Storage* storage, QObject* parent)
    : StorageCache(parent)
    , m_storage(storage)
{
    m_storage->setParent(this);
    m_userCache = std::make_unique<UserCache>(m_storage->userDao());
    m_userPictureCache = std::make_unique<UserPictureCache>(m_storage->userPictureDao());
    m_roomCache = std::make_unique<RoomCache>(m_storage->roomDao());
    m_userToRoomRelationCache = std::make_unique<UserToRoomRelationCache>(m_storage->userToRoomRelationDao());
}

StorageCacheImpl::~StorageCacheImpl()
{
    m_userCache.reset();
    m_userPictureCache.reset();
    m_roomCache.reset();
    m_userToRoomRelationCache.reset();
    delete m_storage;
}

UserDao* StorageCacheImpl::userDao()
{
    return m_userCache.get();
}

UserPictureDao* StorageCacheImpl::userPictureDao()
{
    return m_userPictureCache.get();
}

RoomDao* StorageCacheImpl::roomDao()
{
    return m_roomCache.get();
}

UserToRoomRelationDao* StorageCacheImpl::userToRoomRelationDao()
{
    return m_userToRoomRelationCache.get();
}

TextMessageDao* StorageCacheImpl::textMessageDao()
{
    return m_storage->textMessageDao();
}

AttachmentDao* StorageCacheImpl::attachmentDao()
{
    return m_storage->attachmentDao();
}

AttachmentUploadTaskDao* StorageCacheImpl::attachmentUploadTaskDao()
{
    return m_storage->attachmentUploadTaskDao();
}

AttachmentDownloadTaskDao* StorageCacheImpl::attachmentDownloadTaskDao()
{
    return m_storage->attachmentDownloadTaskDao();
}

LocalDataItemDao* StorageCacheImpl::localDataItemDao()
{
    return m_storage->localDataItemDao();
}

ServerPropertyDao* StorageCacheImpl::serverPropertyDao()
{
    return m_storage->serverPropertyDao();
}

UserSessionSnapshotDao* StorageCacheImpl::userSessionSnapshotDao()
{
    return m_storage->userSessionSnapshotDao();
}

const QString& StorageCacheImpl::databaseFilePathName() const
{
    return m_storage->databaseFilePathName();
}

void StorageCacheImpl::clear()
{
    m_userCache->clear();
    m_roomCache->clear();
    m_userToRoomRelationCache->clear();
}

QString StorageCacheImpl::toString() const
{
    const QStringList parts{
        m_userCache->toString(),
        m_userPictureCache->toString(),
        m_roomCache->toString(),
        m_userToRoomRelationCache->toString(),
    };
    return StringUtil::shortClassNameFromFullMethodName(
               QStringLiteral("storage_cache_impl::StorageCacheImpl::toString"))
        + QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

void StorageCacheImpl::saveToLocalDataItem()
{
}

} // namespace storage_cache_impl

StorageCache* newStorageCacheImpl(Storage* storage, QObject* parent)
{
    return new storage_cache_impl::StorageCacheImpl(storage, parent);
}
