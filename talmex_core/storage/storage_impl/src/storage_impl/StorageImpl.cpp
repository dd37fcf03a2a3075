#include "storage_impl/StorageImpl.h"

#include "storage_impl/AttachmentDaoImpl.h"
#include "storage_impl/AttachmentDownloadTaskDaoImpl.h"
#include "storage_impl/AttachmentUploadTaskDaoImpl.h"
#include "storage_impl/DaoContext.h"
#include "storage_impl/IdCounterDaoImpl.h"
#include "storage_impl/LocalDataItemDaoImpl.h"
#include "storage_impl/PreparedStatementCache.h"
#include "storage_impl/RoomDaoImpl.h"
#include "storage_impl/ServerPropertyDaoImpl.h"
#include "storage_impl/TextMessageDaoImpl.h"
#include "storage_impl/TransactionAutomator.h"
#include "storage_impl/UserDaoImpl.h"
#include "storage_impl/UserPictureDaoImpl.h"
#include "storage_impl/UserSessionSnapshotDaoImpl.h"
#include "storage_impl/UserToRoomRelationDaoImpl.h"

#include "SQLiteDatabase.h"
#include "misc/DataLayerException.h"

#include <QDir>
#include <QFileInfo>

namespace storage_impl {

StorageImpl::StorageImpl(const QString& databaseFilePathName, QObject* parent)
    : Storage(parent)
{
    // An empty path is rejected before anything touches the disk.
    if (databaseFilePathName.isEmpty())
        throw DataLayerException(QStringLiteral("StorageImpl::StorageImpl:%1").arg(__LINE__),
                                 QStringLiteral("The databaseFilePathName is empty."));
    m_databaseFilePathName = databaseFilePathName;
    // For "data/app.db" the folder is data under the current directory; mkpath also returns true
    // when the folder already exists.
    const QString folder = QFileInfo(databaseFilePathName).absolutePath();
    if (!QDir().mkpath(folder))
        throw DataLayerException(QStringLiteral("StorageImpl::StorageImpl:%1").arg(__LINE__),
                                 QLatin1String("Cannot create folder: ") + folder);
    m_database = std::make_unique<SQLiteDatabase>(databaseFilePathName);
    // Foreign keys are set per connection, so every open turns them on; the references from
    // TEXT_MESSAGE to USER and ROOM depend on this.
    m_database->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // Freed pages are overwritten only where that costs no extra writes.
    // Some builds of SQLite overwrite every freed page with zeros, which puts
    // a removed text through the rollback journal and back into the file:
    // twice its size in writes on the main thread, seconds for a room of
    // large messages.
    m_database->exec(QStringLiteral("PRAGMA secure_delete = FAST"));
    // The cache keeps the raw database pointer, so the database must outlive it; the destructor
    // resets them in that order.
    m_statementCache = std::make_unique<PreparedStatementCache>(m_database.get());
    TransactionAutomator* automator = m_statementCache->transactionAutomator();
    // The automator's commit outcomes reach Storage's listeners as Storage's own signals.
    connect(automator, &TransactionAutomator::committed, this, &Storage::transactionCommitted);
    connect(automator, &TransactionAutomator::commitFailed, this, &Storage::transactionCommitFailed);
    // The schema statements are the first to read the file: another
    // process that keeps it locked shows here, after the bounded wait.
    try {
        // The id counter comes before the DaoContext, which is given it, and the DaoContext comes
        // before the DAOs that take it.
        m_idCounter = std::make_unique<IdCounterDaoImpl>(m_statementCache.get());
        m_daoContext = std::make_unique<DaoContext>(m_statementCache.get(), m_idCounter.get());
        m_userDao = std::make_unique<UserDaoImpl>(m_daoContext.get());
        m_userPictureDao = std::make_unique<UserPictureDaoImpl>(m_daoContext.get());
        m_roomDao = std::make_unique<RoomDaoImpl>(m_daoContext.get());
        m_userToRoomRelationDao = std::make_unique<UserToRoomRelationDaoImpl>(m_daoContext.get());
        m_textMessageDao = std::make_unique<TextMessageDaoImpl>(m_daoContext.get());
        m_attachmentDao = std::make_unique<AttachmentDaoImpl>(m_daoContext.get());
        m_attachmentUploadTaskDao = std::make_unique<AttachmentUploadTaskDaoImpl>(m_daoContext.get());
        m_attachmentDownloadTaskDao = std::make_unique<AttachmentDownloadTaskDaoImpl>(m_daoContext.get());
        m_localDataItemDao = std::make_unique<LocalDataItemDaoImpl>(m_daoContext.get());
        m_serverPropertyDao = std::make_unique<ServerPropertyDaoImpl>(m_daoContext.get());
        m_userSessionSnapshotDao = std::make_unique<UserSessionSnapshotDaoImpl>(m_daoContext.get());
        // Runs after every DAO has created its table, because the counter reads the largest id
        // each table holds.
        m_idCounter->raisePastLargestIds();
    } catch (const DataLayerException&) {
        // Failures other than a lock wait that ran out go on unchanged; a lock timeout becomes a
        // message that names the file.
        if (!automator->hasLockWaitRunOut())
            throw;
        throw DataLayerException(QStringLiteral("StorageImpl::StorageImpl:%1").arg(__LINE__),
                                 QLatin1String("The database file is locked by another process: ")
                                     + databaseFilePathName);
    }
}

StorageImpl::~StorageImpl()
{
    // The DAOs go first, while the statement cache and database they reach through the context
    // still exist.
    m_idCounter.reset();
    m_daoContext.reset();
    m_userDao.reset();
    m_userPictureDao.reset();
    m_roomDao.reset();
    m_userToRoomRelationDao.reset();
    m_textMessageDao.reset();
    m_attachmentDao.reset();
    m_attachmentUploadTaskDao.reset();
    m_attachmentDownloadTaskDao.reset();
    m_localDataItemDao.reset();
    m_serverPropertyDao.reset();
    m_userSessionSnapshotDao.reset();
    // Commits the pass's open transaction, then finalizes the statements.
    m_statementCache.reset();
    // The database closes last, after the cache that points into it.
    m_database.reset();
}

UserDao* StorageImpl::userDao()
{
    return m_userDao.get();
}

UserPictureDao* StorageImpl::userPictureDao()
{
    return m_userPictureDao.get();
}

RoomDao* StorageImpl::roomDao()
{
    return m_roomDao.get();
}

UserToRoomRelationDao* StorageImpl::userToRoomRelationDao()
{
    return m_userToRoomRelationDao.get();
}

TextMessageDao* StorageImpl::textMessageDao()
{
    return m_textMessageDao.get();
}

AttachmentDao* StorageImpl::attachmentDao()
{
    return m_attachmentDao.get();
}

AttachmentUploadTaskDao* StorageImpl::attachmentUploadTaskDao()
{
    return m_attachmentUploadTaskDao.get();
}

AttachmentDownloadTaskDao* StorageImpl::attachmentDownloadTaskDao()
{
    return m_attachmentDownloadTaskDao.get();
}

LocalDataItemDao* StorageImpl::localDataItemDao()
{
    return m_localDataItemDao.get();
}

ServerPropertyDao* StorageImpl::serverPropertyDao()
{
    return m_serverPropertyDao.get();
}

UserSessionSnapshotDao* StorageImpl::userSessionSnapshotDao()
{
    return m_userSessionSnapshotDao.get();
}

const QString& StorageImpl::databaseFilePathName() const
{
    return m_databaseFilePathName;
}

bool StorageImpl::hasUncommittedWrites() const
{
    // Both questions are answered by the cache's transaction automator.
    return m_statementCache->transactionAutomator()->hasUncommittedWrites();
}

bool StorageImpl::isCommitFailureWithoutWrites() const
{
    return m_statementCache->transactionAutomator()->isCommitFailureWithoutWrites();
}

} // namespace storage_impl
