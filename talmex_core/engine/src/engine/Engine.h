#pragma once

#include <QObject>

#include <functional>

class EngineEvent;
class UserEngine;
class UserPictureEngine;
class RoomEngine;
class UserToRoomRelationEngine;
class TextMessageEngine;
class AttachmentEngine;
class AttachmentUploadTaskEngine;
class AttachmentDownloadTaskEngine;
class LocalDataItemEngine;
class ServerPropertyEngine;
class UserSessionSnapshotEngine;

// The only way the rest of the system changes persistent data. Hands out one
// entity engine per kind of entity and announces every change made through
// any of them with engineEvent, synchronously, before the changing call
// returns. Main thread only.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent);

    virtual UserEngine* userEngine() = 0;
    virtual UserPictureEngine* userPictureEngine() = 0;
    virtual RoomEngine* roomEngine() = 0;
    virtual UserToRoomRelationEngine* userToRoomRelationEngine() = 0;
    virtual TextMessageEngine* textMessageEngine() = 0;
    virtual AttachmentEngine* attachmentEngine() = 0;
    virtual AttachmentUploadTaskEngine* attachmentUploadTaskEngine() = 0;
    virtual AttachmentDownloadTaskEngine* attachmentDownloadTaskEngine() = 0;
    virtual LocalDataItemEngine* localDataItemEngine() = 0;
    virtual const QString& databaseFilePathName() const = 0;
    virtual ServerPropertyEngine* serverPropertyEngine() = 0;
    virtual UserSessionSnapshotEngine* userSessionSnapshotEngine() = 0;

    // Whether writes of the current pass wait for the commit that the next
    // pass makes: what reports them to clients must wait for
    // transactionCommitted.
    virtual bool hasUncommittedWrites() const = 0;
    // While transactionCommitFailed is emitted: whether the failed pass had
    // no uncommitted writes at its end, so that what it handed over to
    // clients reports no write that is lost.
    virtual bool isCommitFailureWithoutWrites() const = 0;

    // Runs the action once the commit of this pass's writes has ended, in
    // success or failure (at once when nothing waits for a commit), in the
    // context's thread; nothing runs if the context is gone by then. For work
    // that must never happen in the middle of the engine call in progress.
    void runAfterCommit(QObject* context, std::function<void()> action);
    // The same, telling the action whether the writes were committed (true
    // also when nothing waited for a commit): for what answers a request
    // whose changes the pass holds.
    void runAfterCommitOutcome(QObject* context, std::function<void(bool isCommitted)> action);

Q_SIGNALS:
    // The outcome of the storage's commit of a pass's writes.
    void transactionCommitted();
    void transactionCommitFailed();

    // The event lives on the writer's stack: copy what is needed before the
    // slot returns, and never connect it queued.
    void engineEvent(const EngineEvent& event);
};
