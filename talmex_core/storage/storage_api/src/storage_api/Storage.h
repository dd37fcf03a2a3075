#pragma once

#include <QObject>
#include <QString>

class UserDao;
class UserPictureDao;
class RoomDao;
class UserToRoomRelationDao;
class TextMessageDao;
class AttachmentDao;
class AttachmentUploadTaskDao;
class AttachmentDownloadTaskDao;
class LocalDataItemDao;
class ServerPropertyDao;
class UserSessionSnapshotDao;

// The persistent data: hands out one data-access object per entity kind. The
// storage owns them; the pointers stay valid as long as the storage lives.
// Used on the thread that created it only.
class Storage : public QObject {
    Q_OBJECT
public:
    explicit Storage(QObject* parent = nullptr);
    ~Storage() override;

    virtual UserDao* userDao() = 0;
    virtual UserPictureDao* userPictureDao() = 0;
    virtual RoomDao* roomDao() = 0;
    virtual UserToRoomRelationDao* userToRoomRelationDao() = 0;
    virtual TextMessageDao* textMessageDao() = 0;
    virtual AttachmentDao* attachmentDao() = 0;
    virtual AttachmentUploadTaskDao* attachmentUploadTaskDao() = 0;
    virtual AttachmentDownloadTaskDao* attachmentDownloadTaskDao() = 0;
    virtual LocalDataItemDao* localDataItemDao() = 0;
    virtual ServerPropertyDao* serverPropertyDao() = 0;
    virtual UserSessionSnapshotDao* userSessionSnapshotDao() = 0;
    virtual const QString& databaseFilePathName() const = 0;

    // Whether writes of the current pass wait for the commit that the next
    // pass makes.
    virtual bool hasUncommittedWrites() const = 0;
    // While transactionCommitFailed is emitted: whether the failed pass had
    // no uncommitted writes at its end (hasUncommittedWrites() was false),
    // so that nothing it handed over reports a write that is lost.
    virtual bool isCommitFailureWithoutWrites() const = 0;

Q_SIGNALS:
    // The pass's writes are committed, or the commit failed; emitted by the
    // commit itself (not at destruction).
    void transactionCommitted();
    void transactionCommitFailed();
};
