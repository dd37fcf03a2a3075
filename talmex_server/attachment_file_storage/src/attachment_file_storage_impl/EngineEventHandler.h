#pragma once

#include <QList>
#include <QObject>

class EngineEvent;
class UserDeletedEngineEvent;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// Removes the files of the attachments that the engine deletes: one at a
// time, or all those of a deleted user, a deleted room or a cleared history.
// A deletion that the current pass has not committed yet removes its files
// only once the commit has succeeded: a crash or a failed commit in between
// would otherwise leave the attachments in the database without their bytes.
// A new attachment starts without files: whatever lies at its paths was left
// by an attachment of the same id whose row a crash or a failed commit took
// back, and is removed before anything is written there.
class EngineEventHandler : public QObject {
public:
    explicit EngineEventHandler(AttachmentFileStorageImpl* storage);

    void onEngineEvent(const EngineEvent& event);

private:
    struct FileDeletion {
        qint64 attachmentId;
        // Deletions of a user's attachments are logged one by one.
        bool isLogged;
    };

    void handle(const UserDeletedEngineEvent& event);
    void deleteFiles(const QList<qint64>& attachmentIds, bool isLogged);
    void deleteFile(const FileDeletion& deletion);
    void onTransactionCommitted();
    void onTransactionCommitFailed();

    AttachmentFileStorageImpl* m_storage;
    QList<FileDeletion> m_deletionsAwaitingCommit;
};

} // namespace attachment_file_storage_impl
