#pragma once

#include "storage_api/Storage.h"

#include <memory>

class SQLiteDatabase;

namespace storage_impl {

class DaoContext;
class IdCounterDaoImpl;
class PreparedStatementCache;
class AttachmentDaoImpl;
class AttachmentDownloadTaskDaoImpl;
class AttachmentUploadTaskDaoImpl;
class LocalDataItemDaoImpl;
class RoomDaoImpl;
class ServerPropertyDaoImpl;
class TextMessageDaoImpl;
class UserDaoImpl;
class UserPictureDaoImpl;
class UserSessionSnapshotDaoImpl;
class UserToRoomRelationDaoImpl;

// The SQLite storage over one database file: opens or creates the file with
// its schema, enforces foreign keys, and groups the writes of each
// event-loop pass into one transaction.
class StorageImpl : public Storage {
    Q_OBJECT
public:
    // Throws DataLayerException when the file cannot be opened or set up.
    explicit StorageImpl(const QString& databaseFilePathName, QObject* parent = nullptr);
    // Commits the open transaction and closes the database.
    ~StorageImpl() override;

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

private:
    QString m_databaseFilePathName;
    std::unique_ptr<SQLiteDatabase> m_database;
    std::unique_ptr<PreparedStatementCache> m_statementCache;
    std::unique_ptr<IdCounterDaoImpl> m_idCounter;
    std::unique_ptr<DaoContext> m_daoContext;
    std::unique_ptr<UserDaoImpl> m_userDao;
    std::unique_ptr<UserPictureDaoImpl> m_userPictureDao;
    std::unique_ptr<RoomDaoImpl> m_roomDao;
    std::unique_ptr<UserToRoomRelationDaoImpl> m_userToRoomRelationDao;
    std::unique_ptr<TextMessageDaoImpl> m_textMessageDao;
    std::unique_ptr<AttachmentDaoImpl> m_attachmentDao;
    std::unique_ptr<AttachmentUploadTaskDaoImpl> m_attachmentUploadTaskDao;
    std::unique_ptr<AttachmentDownloadTaskDaoImpl> m_attachmentDownloadTaskDao;
    std::unique_ptr<LocalDataItemDaoImpl> m_localDataItemDao;
    std::unique_ptr<ServerPropertyDaoImpl> m_serverPropertyDao;
    std::unique_ptr<UserSessionSnapshotDaoImpl> m_userSessionSnapshotDao;
};

} // namespace storage_impl
