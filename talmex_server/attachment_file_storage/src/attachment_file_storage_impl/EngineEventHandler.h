#pragma once

#include <QObject>

class EngineEvent;
class UserDeletedEngineEvent;

namespace attachment_file_storage_impl {

class AttachmentFileStorageImpl;

// Removes the files of the attachments that the engine deletes: one at a
// time, or all those of a deleted user, a deleted room or a cleared history.
class EngineEventHandler : public QObject {
public:
    explicit EngineEventHandler(AttachmentFileStorageImpl* storage);

    void onEngineEvent(const EngineEvent& event);

private:
    void handle(const UserDeletedEngineEvent& event);
    void deleteFiles(const QList<qint64>& attachmentIds);

    AttachmentFileStorageImpl* m_storage;
};

} // namespace attachment_file_storage_impl
