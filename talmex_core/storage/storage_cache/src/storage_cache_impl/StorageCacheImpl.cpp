/*
 * Wraps a Storage with one cache per data-access interface and hands those caches out; the user
 * session snapshot dao comes straight from the storage. It takes ownership of the storage as its
 * QObject child and relays commit success. On a commit failure it empties the caches before
 * re-emitting. The text message cache's state survives a restart: the destructor writes it into
 * one StorageCache local data item, and the constructor reads that item, deletes it and restores
 * the cache when the version and SHA-1 check out.
 */
#include "storage_cache_impl/StorageCacheImpl.h"

#include "storage_cache_impl/AttachmentCache.h"
#include "storage_cache_impl/AttachmentDownloadTaskCache.h"
#include "storage_cache_impl/AttachmentUploadTaskCache.h"
#include "storage_cache_impl/LocalDataItemCache.h"
#include "storage_cache_impl/RoomCache.h"
#include "storage_cache_impl/ServerPropertyCache.h"
#include "storage_cache_impl/TextMessageCache.h"
#include "storage_cache_impl/UserCache.h"
#include "storage_cache_impl/UserPictureCache.h"
#include "storage_cache_impl/UserToRoomRelationCache.h"

#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"

#include "misc/DataLayerException.h"
#include "prime/StringUtil.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QStringList>

namespace storage_cache_impl {

namespace {

// fromByteArray refuses a snapshot carrying any other version, and the caches then start empty.
constexpr qint16 SerializationVersion = 1;

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

StorageCacheImpl::StorageCacheImpl(Storage* storage, QObject* parent)
    : StorageCache(parent)
    , m_storage(storage)
{
    // Parenting makes this object own the storage; the destructor still deletes it explicitly, and
    // only after the caches are gone.
    m_storage->setParent(this);
    connect(m_storage, &Storage::transactionCommitted, this, &Storage::transactionCommitted);
    // The database rolled the pass's writes back: the memory, which followed
    // them, is read afresh before anyone hears of the failure.
    connect(m_storage, &Storage::transactionCommitFailed, this, [this] {
        clear();
        Q_EMIT transactionCommitFailed();
    });
    // Each cache is built over the storage's dao of the same kind, which is why the destructor
    // frees every cache before the storage.
    m_userCache = std::make_unique<UserCache>(m_storage->userDao());
    m_userPictureCache = std::make_unique<UserPictureCache>(m_storage->userPictureDao());
    m_roomCache = std::make_unique<RoomCache>(m_storage->roomDao());
    m_userToRoomRelationCache = std::make_unique<UserToRoomRelationCache>(m_storage->userToRoomRelationDao());
    m_textMessageCache = std::make_unique<TextMessageCache>(m_storage->textMessageDao(), this);
    m_attachmentCache = std::make_unique<AttachmentCache>(m_storage->attachmentDao());
    m_attachmentUploadTaskCache = std::make_unique<AttachmentUploadTaskCache>(m_storage->attachmentUploadTaskDao());
    m_attachmentDownloadTaskCache =
        std::make_unique<AttachmentDownloadTaskCache>(m_storage->attachmentDownloadTaskDao());
    m_localDataItemCache = std::make_unique<LocalDataItemCache>(m_storage->localDataItemDao());
    m_serverPropertyCache = std::make_unique<ServerPropertyCache>(m_storage->serverPropertyDao());
    // A user who joins or leaves a room gets his unread summary read afresh.
    m_userToRoomRelationCache->setMembershipChangedHandler(
        [cache = m_textMessageCache.get()](qint64 userId) { cache->onMembershipChanged(userId); });
    // Should this throw, the QObject base frees the storage, its child.
    loadFromLocalDataItem();
}

StorageCacheImpl::~StorageCacheImpl()
{
    // The snapshot is saved while every cache is still alive, so the text message cache is
    // serialized before any reset.
    try {
        saveToLocalDataItem();
    } catch (const DataLayerException& e) {
        qCritical().noquote() << e.toString();
    } catch (const std::exception& e) {
        qCritical() << "Cannot save the storage cache:" << e.what();
    }
    m_userCache.reset();
    m_userPictureCache.reset();
    m_roomCache.reset();
    m_userToRoomRelationCache.reset();
    m_textMessageCache.reset();
    m_attachmentCache.reset();
    m_attachmentUploadTaskCache.reset();
    m_attachmentDownloadTaskCache.reset();
    m_localDataItemCache.reset();
    m_serverPropertyCache.reset();
    // Commits the open transaction, the snapshot with it.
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
    return m_textMessageCache.get();
}

AttachmentDao* StorageCacheImpl::attachmentDao()
{
    return m_attachmentCache.get();
}

AttachmentUploadTaskDao* StorageCacheImpl::attachmentUploadTaskDao()
{
    return m_attachmentUploadTaskCache.get();
}

AttachmentDownloadTaskDao* StorageCacheImpl::attachmentDownloadTaskDao()
{
    return m_attachmentDownloadTaskCache.get();
}

LocalDataItemDao* StorageCacheImpl::localDataItemDao()
{
    return m_localDataItemCache.get();
}

ServerPropertyDao* StorageCacheImpl::serverPropertyDao()
{
    return m_serverPropertyCache.get();
}

UserSessionSnapshotDao* StorageCacheImpl::userSessionSnapshotDao()
{
    // No cache stands in front of this dao; callers reach the storage's object directly.
    return m_storage->userSessionSnapshotDao();
}

const QString& StorageCacheImpl::databaseFilePathName() const
{
    return m_storage->databaseFilePathName();
}

bool StorageCacheImpl::hasUncommittedWrites() const
{
    return m_storage->hasUncommittedWrites();
}

bool StorageCacheImpl::isCommitFailureWithoutWrites() const
{
    return m_storage->isCommitFailureWithoutWrites();
}

// Runs after a failed commit and at the start of fromByteArray, so no state from a rolled-back
// pass or an earlier session stays in memory.
void StorageCacheImpl::clear()
{
    m_userCache->clear();
    m_roomCache->clear();
    m_userToRoomRelationCache->clear();
    m_textMessageCache->clear();
    m_attachmentCache->clear();
    m_attachmentUploadTaskCache->clear();
    m_attachmentDownloadTaskCache->clear();
    m_serverPropertyCache->clear();
}

QString StorageCacheImpl::toString() const
{
    const QStringList parts{
        m_userCache->toString(),
        m_userPictureCache->toString(),
        m_roomCache->toString(),
        m_userToRoomRelationCache->toString(),
        m_textMessageCache->toString(),
        m_attachmentCache->toString(),
        m_attachmentUploadTaskCache->toString(),
        m_attachmentDownloadTaskCache->toString(),
        m_localDataItemCache->toString(),
        m_serverPropertyCache->toString(),
    };
    return StringUtil::shortClassNameFromFullMethodName(
               QStringLiteral("storage_cache_impl::StorageCacheImpl::toString"))
        + QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

void StorageCacheImpl::saveToLocalDataItem()
{
    LocalDataItemDao* items = localDataItemDao();
    // Older snapshot rows are deleted first, so after a successful save only one StorageCache item
    // remains.
    items->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    const QByteArray bytes = toByteArray();
    const qint64 id = items->nextLocalDataItemId();
    items->insertOrReplaceLocalDataItem(LocalDataItem(id, LocalDataItemDataType::StorageCache, bytes));
}

QByteArray StorageCacheImpl::toByteArray() const
{
    // Only the text message cache is serialized; after a restart every other cache starts empty.
    const QByteArray payload = m_textMessageCache->toByteArray();
    ArgList args;
    args.append(SerializationVersion);
    args.append(payload);
    // The SHA-1 covers the payload only, so fromByteArray can detect a truncated or altered
    // payload before handing it on.
    args.append(sha1(payload));
    return args.toByteArray();
}

bool StorageCacheImpl::fromByteArray(const QByteArray& bytes)
{
    // Clearing first means every failure path below returns with all caches empty.
    clear();
    ArgReader reader(bytes);
    const qint16 version = reader.readInt16();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    if (version != SerializationVersion) {
        qCritical() << "Wrong serialization version:" << version << ", " << SerializationVersion << "expected";
        return false;
    }
    const QByteArray payload = reader.readByteArray();
    const QByteArray checksum = reader.readByteArray();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    if (sha1(payload) != checksum) {
        qCritical() << "Checksum mismatch";
        return false;
    }
    if (!m_textMessageCache->fromByteArray(payload)) {
        // Emptied again so that no part of a refused payload stays in the text message cache.
        clear();
        return false;
    }
    return true;
}

void StorageCacheImpl::loadFromLocalDataItem()
{
    LocalDataItemDao* items = localDataItemDao();
    // Read with a limit of -1; when several rows come back, only the last in the list is restored.
    const QList<LocalDataItem> snapshots = items->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1);
    if (snapshots.isEmpty())
        return;
    // The rows are deleted before the bytes are parsed, so a snapshot that fails to load is not
    // read again at the next start.
    items->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    // A failed restore only costs time: the caches are empty and fill from the database as they
    // are read.
    if (!fromByteArray(snapshots.constLast().data()))
        qCritical() << "Can't deserialize StorageCacheImpl, app start may slow down";
}

} // namespace storage_cache_impl

// Returns the implementation through the StorageCache interface; with a parent given, Qt's parent
// deletes it, otherwise the caller must.
StorageCache* newStorageCacheImpl(Storage* storage, QObject* parent)
{
    return new storage_cache_impl::StorageCacheImpl(storage, parent);
}
