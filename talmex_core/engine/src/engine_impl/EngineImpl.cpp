/*
 * Builds the engine over a storage. It adopts the storage, forwards its commit signals, creates
 * one engine per entity kind and funnels their events into a single engineEvent. The storage
 * itself answers the storage-state queries.
 */
#include "engine_impl/EngineImpl.h"

#include "engine_events/EngineEvent.h"
#include "engine_impl/AttachmentDownloadTaskEngineImpl.h"
#include "engine_impl/AttachmentEngineImpl.h"
#include "engine_impl/AttachmentUploadTaskEngineImpl.h"
#include "engine_impl/LocalDataItemEngineImpl.h"
#include "engine_impl/RoomEngineImpl.h"
#include "engine_impl/ServerPropertyEngineImpl.h"
#include "engine_impl/TextMessageEngineImpl.h"
#include "engine_impl/UserEngineImpl.h"
#include "engine_impl/UserPictureEngineImpl.h"
#include "engine_impl/UserSessionSnapshotEngineImpl.h"
#include "engine_impl/UserToRoomRelationEngineImpl.h"
#include "storage_api/Storage.h"

namespace engine_impl {

EngineImpl::EngineImpl(Storage* storage, QObject* parent) : Engine(parent), m_storage(storage)
{
    // Parenting the storage to the engine ties the storage's lifetime to the engine's, so callers
    // must not delete it themselves.
    m_storage->setParent(this);
    connect(m_storage, &Storage::transactionCommitted, this, &Engine::transactionCommitted);
    connect(m_storage, &Storage::transactionCommitFailed, this, &Engine::transactionCommitFailed);
    // Each entity engine receives this object as its Engine and can reach the other engines
    // through it, as RoomEngineImpl does.
    m_userEngine = createEntityEngine<UserEngineImpl>();
    m_userPictureEngine = createEntityEngine<UserPictureEngineImpl>();
    m_roomEngine = createEntityEngine<RoomEngineImpl>();
    m_userToRoomRelationEngine = createEntityEngine<UserToRoomRelationEngineImpl>();
    m_textMessageEngine = createEntityEngine<TextMessageEngineImpl>();
    m_attachmentEngine = createEntityEngine<AttachmentEngineImpl>();
    m_attachmentUploadTaskEngine = createEntityEngine<AttachmentUploadTaskEngineImpl>();
    m_attachmentDownloadTaskEngine = createEntityEngine<AttachmentDownloadTaskEngineImpl>();
    m_localDataItemEngine = createEntityEngine<LocalDataItemEngineImpl>();
    m_serverPropertyEngine = createEntityEngine<ServerPropertyEngineImpl>();
    m_userSessionSnapshotEngine = createEntityEngine<UserSessionSnapshotEngineImpl>();
}

template <typename Impl>
Impl* EngineImpl::createEntityEngine()
{
    Impl* entityEngine = new Impl(m_storage, this);
    // Impl must declare an engineEvent signal taking const EngineEvent& and a constructor taking
    // (Storage*, Engine*); both are checked at compile time.
    connect(entityEngine, &Impl::engineEvent, this, &EngineImpl::emitEngineEvent);
    return entityEngine;
}

// Returns the storage's own reference, valid while the storage, owned by this engine, lives.
const QString& EngineImpl::databaseFilePathName() const
{
    return m_storage->databaseFilePathName();
}

bool EngineImpl::hasUncommittedWrites() const
{
    return m_storage->hasUncommittedWrites();
}

bool EngineImpl::isCommitFailureWithoutWrites() const
{
    return m_storage->isCommitFailureWithoutWrites();
}

void EngineImpl::emitEngineEvent(const EngineEvent& event)
{
    Q_EMIT engineEvent(event);
}

} // namespace engine_impl
