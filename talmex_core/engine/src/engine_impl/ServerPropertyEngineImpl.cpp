/*
 * Reads and writes server-wide settings, each kept as a ServerProperty row for one
 * ServerPropertyType in the storage's server property DAO. Every getter fetches the row through
 * storedProperty and converts it with a ServerProperty member function: read converts whatever
 * comes back, while readOptions first swaps a missing row for the options type's defaults. Every
 * setter builds a ServerProperty with a matching from-factory and hands it to setServerProperty.
 * That method writes only a real change and then emits a ServerPropertyChangedEngineEvent carrying
 * both the new and the old property. The server id is generated and stored on its first read.
 */
#include "engine_impl/ServerPropertyEngineImpl.h"

#include "engine/Engine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "misc/RandomUtil.h"
#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "server_property/ServerProperty.h"
#include "storage_api/ServerPropertyDao.h"
#include "storage_api/Storage.h"
#include "web_api/WebApiAccessTokens.h"

namespace engine_impl {

namespace {

// Byte count of the random server id that getTalmexServerId creates when none is stored.
constexpr int kServerIdLength = 16;

} // namespace

ServerPropertyEngineImpl::ServerPropertyEngineImpl(Storage* storage, Engine* engine)
    : ServerPropertyEngine(engine), m_storage(storage), m_engine(engine)
{
}

// The single read path into the DAO; readOptions and setServerProperty use isNull on its result to
// tell a missing row.
ServerProperty ServerPropertyEngineImpl::storedProperty(ServerPropertyType type)
{
    return m_storage->serverPropertyDao()->selectServerPropertyByType(type);
}

template <typename Value>
Value ServerPropertyEngineImpl::read(ServerPropertyType type, Value (ServerProperty::*convert)() const)
{
    // There is no null check here, so a missing row gives whatever the conversion returns for a
    // null property; getTalmexServerId then sees an empty QByteArray.
    return (storedProperty(type).*convert)();
}

template <typename Options>
Options ServerPropertyEngineImpl::readOptions(ServerPropertyType type, Options (ServerProperty::*convert)() const)
{
    const ServerProperty property = storedProperty(type);
    // A fresh database yields each options type's defaultOptions without any write; nothing is
    // stored until a setter runs.
    return property.isNull() ? Options::defaultOptions() : (property.*convert)();
}

void ServerPropertyEngineImpl::setServerProperty(const ServerProperty& serverProperty)
{
    // Read before writing so that the event can carry the previous value, which is a null property
    // when no row existed.
    const ServerProperty oldServerProperty = storedProperty(serverProperty.type());
    // An equal value neither writes nor emits, so setting the same value twice produces one event
    // at most.
    if (oldServerProperty == serverProperty)
        return;
    // The same call serves a first set, when no row exists, and later sets that overwrite the row.
    m_storage->serverPropertyDao()->insertOrReplaceServerProperty(serverProperty);
    const ServerPropertyChangedEngineEvent event(serverProperty, oldServerProperty);
    // Emitted only after the write, so a listener that reads the property back gets the new value.
    Q_EMIT engineEvent(event);
}

GlobalPermissions ServerPropertyEngineImpl::getBasicGlobalPermissions()
{
    // Permissions and tokens go through read, not readOptions, so a missing row gives the
    // conversion's result rather than any defaults.
    return read(ServerPropertyType::BasicGlobalPermissions, &ServerProperty::toBasicGlobalPermissions);
}

void ServerPropertyEngineImpl::setBasicGlobalPermissions(const GlobalPermissions& value)
{
    setServerProperty(ServerProperty::fromBasicGlobalPermissions(value));
}

RoomPermissions ServerPropertyEngineImpl::getBasicPublicRoomPermissions()
{
    return read(ServerPropertyType::BasicPublicRoomPermissions, &ServerProperty::toBasicPublicRoomPermissions);
}

void ServerPropertyEngineImpl::setBasicPublicRoomPermissions(const RoomPermissions& value)
{
    setServerProperty(ServerProperty::fromBasicPublicRoomPermissions(value));
}

RoomPermissions ServerPropertyEngineImpl::getBasicPrivateRoomPermissions()
{
    return read(ServerPropertyType::BasicPrivateRoomPermissions, &ServerProperty::toBasicPrivateRoomPermissions);
}

void ServerPropertyEngineImpl::setBasicPrivateRoomPermissions(const RoomPermissions& value)
{
    setServerProperty(ServerProperty::fromBasicPrivateRoomPermissions(value));
}

WebApiAccessTokens ServerPropertyEngineImpl::getWebApiAccessTokens()
{
    return read(ServerPropertyType::WebApiAccessTokens, &ServerProperty::toWebApiAccessTokens);
}

void ServerPropertyEngineImpl::setWebApiAccessTokens(const WebApiAccessTokens& value)
{
    setServerProperty(ServerProperty::fromWebApiAccessTokens(value));
}

ServerSslOptions ServerPropertyEngineImpl::getServerSslOptions()
{
    return readOptions(ServerPropertyType::ServerSslOptions, &ServerProperty::toServerSslOptions);
}

void ServerPropertyEngineImpl::setServerSslOptions(const ServerSslOptions& value)
{
    setServerProperty(ServerProperty::fromServerSslOptions(value));
}

PushNotificationOptions ServerPropertyEngineImpl::getPushNotificationOptions()
{
    return readOptions(ServerPropertyType::PushNotificationOptions, &ServerProperty::toPushNotificationOptions);
}

void ServerPropertyEngineImpl::setPushNotificationOptions(const PushNotificationOptions& value)
{
    setServerProperty(ServerProperty::fromPushNotificationOptions(value));
}

DirectoryServerOptions ServerPropertyEngineImpl::getDirectoryServerOptions()
{
    return readOptions(ServerPropertyType::DirectoryServerOptions, &ServerProperty::toDirectoryServerOptions);
}

void ServerPropertyEngineImpl::setDirectoryServerOptions(const DirectoryServerOptions& value)
{
    setServerProperty(ServerProperty::fromDirectoryServerOptions(value));
}

SmtpServerOptions ServerPropertyEngineImpl::getSmtpServerOptions()
{
    return readOptions(ServerPropertyType::SmtpServerOptions, &ServerProperty::toSmtpServerOptions);
}

void ServerPropertyEngineImpl::setSmtpServerOptions(const SmtpServerOptions& value)
{
    setServerProperty(ServerProperty::fromSmtpServerOptions(value));
}

UserSelfRegistrationOptions ServerPropertyEngineImpl::getUserSelfRegistrationOptions()
{
    return readOptions(ServerPropertyType::UserSelfRegistrationOptions,
                       &ServerProperty::toUserSelfRegistrationOptions);
}

void ServerPropertyEngineImpl::setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& value)
{
    setServerProperty(ServerProperty::fromUserSelfRegistrationOptions(value));
}

QByteArray ServerPropertyEngineImpl::getTalmexServerId()
{
    const QByteArray stored = read(ServerPropertyType::TalmexServerId, &ServerProperty::toTalmexServerId);
    // An empty id counts as absent, whether no row exists or an empty id was stored through
    // setTalmexServerId.
    if (!stored.isEmpty())
        return stored;
    // The first read creates 16 random bytes and stores them, and that write emits a change event.
    // Later reads return the same bytes until setTalmexServerId replaces them.
    const QByteArray created = RandomUtil::randomBytes(kServerIdLength);
    setServerProperty(ServerProperty::fromTalmexServerId(created));
    return created;
}

void ServerPropertyEngineImpl::setTalmexServerId(const QByteArray& value)
{
    setServerProperty(ServerProperty::fromTalmexServerId(value));
}

SelfSignedSslCertificateOptions ServerPropertyEngineImpl::getSelfSignedSslCertificateOptions()
{
    // Unlike the other options, these go through read, so a missing row gives the conversion's
    // result on a null property, not defaultOptions.
    return read(ServerPropertyType::SelfSignedSslCertificateOptions,
                &ServerProperty::toSelfSignedSslCertificateOptions);
}

void ServerPropertyEngineImpl::setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& value)
{
    setServerProperty(ServerProperty::fromSelfSignedSslCertificateOptions(value));
}

} // namespace engine_impl
