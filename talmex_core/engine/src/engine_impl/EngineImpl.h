/*
 * Declares the concrete Engine: accessors that return the entity engines, and storage queries that
 * pass straight through to the storage.
 */
#pragma once

#include "engine/Engine.h"

class Storage;

namespace engine_impl {

// Owns the storage it is given and builds the entity engines on it; every
// entity engine's event is re-emitted as Engine::engineEvent by a direct
// call, so all consumers have run before the writing call returns.
class EngineImpl : public Engine {
    Q_OBJECT
public:
    EngineImpl(Storage* storage, QObject* parent);

    // Each accessor returns the pointer set by the constructor, typed as the entity engine's
    // interface, so callers see no Impl class.
    UserEngine* userEngine() override { return m_userEngine; }
    UserPictureEngine* userPictureEngine() override { return m_userPictureEngine; }
    RoomEngine* roomEngine() override { return m_roomEngine; }
    UserToRoomRelationEngine* userToRoomRelationEngine() override { return m_userToRoomRelationEngine; }
    TextMessageEngine* textMessageEngine() override { return m_textMessageEngine; }
    AttachmentEngine* attachmentEngine() override { return m_attachmentEngine; }
    AttachmentUploadTaskEngine* attachmentUploadTaskEngine() override { return m_attachmentUploadTaskEngine; }
    AttachmentDownloadTaskEngine* attachmentDownloadTaskEngine() override { return m_attachmentDownloadTaskEngine; }
    LocalDataItemEngine* localDataItemEngine() override { return m_localDataItemEngine; }
    const QString& databaseFilePathName() const override;
    ServerPropertyEngine* serverPropertyEngine() override { return m_serverPropertyEngine; }
    UserSessionSnapshotEngine* userSessionSnapshotEngine() override { return m_userSessionSnapshotEngine; }
    bool hasUncommittedWrites() const override;
    bool isCommitFailureWithoutWrites() const override;

public Q_SLOTS:
    // Target of every entity engine's engineEvent connection; because it is a public slot, it can
    // also be called directly to re-emit an event.
    void emitEngineEvent(const EngineEvent& event);

private:
    // Creates an Impl on this engine's storage and connects its engineEvent to emitEngineEvent;
    // the constructor is its only caller.
    template <typename Impl>
    Impl* createEntityEngine();

    // Owned: the constructor makes the storage a child of this object.
    Storage* m_storage;
    UserEngine* m_userEngine = nullptr;
    UserPictureEngine* m_userPictureEngine = nullptr;
    RoomEngine* m_roomEngine = nullptr;
    UserToRoomRelationEngine* m_userToRoomRelationEngine = nullptr;
    TextMessageEngine* m_textMessageEngine = nullptr;
    AttachmentEngine* m_attachmentEngine = nullptr;
    AttachmentUploadTaskEngine* m_attachmentUploadTaskEngine = nullptr;
    AttachmentDownloadTaskEngine* m_attachmentDownloadTaskEngine = nullptr;
    LocalDataItemEngine* m_localDataItemEngine = nullptr;
    ServerPropertyEngine* m_serverPropertyEngine = nullptr;
    UserSessionSnapshotEngine* m_userSessionSnapshotEngine = nullptr;
};

} // namespace engine_impl
