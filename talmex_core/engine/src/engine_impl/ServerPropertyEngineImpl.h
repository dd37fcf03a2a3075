/*
 * Declares the server property engine: a getter and setter pair for each kind of server setting,
 * all backed by typed rows in storage. Reads share two template helpers over ServerProperty
 * conversion member pointers. All writes funnel into setServerProperty, which reports each
 * effective change on engineEvent.
 */
#pragma once

#include "engine/ServerPropertyEngine.h"
#include "engine_events/EngineEvent.h"
#include "server_property/ServerPropertyType.h"

class Engine;
class ServerProperty;
class Storage;

namespace engine_impl {

// Runs over a Storage passed to the constructor; the engine pointer also goes to the
// ServerPropertyEngine base.
class ServerPropertyEngineImpl : public ServerPropertyEngine {
    Q_OBJECT
public:
    ServerPropertyEngineImpl(Storage* storage, Engine* engine);

    GlobalPermissions getBasicGlobalPermissions() override;
    void setBasicGlobalPermissions(const GlobalPermissions& value) override;
    RoomPermissions getBasicPublicRoomPermissions() override;
    void setBasicPublicRoomPermissions(const RoomPermissions& value) override;
    RoomPermissions getBasicPrivateRoomPermissions() override;
    void setBasicPrivateRoomPermissions(const RoomPermissions& value) override;
    WebApiAccessTokens getWebApiAccessTokens() override;
    void setWebApiAccessTokens(const WebApiAccessTokens& value) override;
    ServerSslOptions getServerSslOptions() override;
    void setServerSslOptions(const ServerSslOptions& value) override;
    PushNotificationOptions getPushNotificationOptions() override;
    void setPushNotificationOptions(const PushNotificationOptions& value) override;
    DirectoryServerOptions getDirectoryServerOptions() override;
    void setDirectoryServerOptions(const DirectoryServerOptions& value) override;
    SmtpServerOptions getSmtpServerOptions() override;
    void setSmtpServerOptions(const SmtpServerOptions& value) override;
    UserSelfRegistrationOptions getUserSelfRegistrationOptions() override;
    void setUserSelfRegistrationOptions(const UserSelfRegistrationOptions& value) override;
    // Reading may write: with no stored id, one is generated, stored and announced before it is
    // returned.
    QByteArray getTalmexServerId() override;
    void setTalmexServerId(const QByteArray& value) override;
    SelfSignedSslCertificateOptions getSelfSignedSslCertificateOptions() override;
    void setSelfSignedSslCertificateOptions(const SelfSignedSslCertificateOptions& value) override;

    // The write path of every setter: writes and announces only a change.
    void setServerProperty(const ServerProperty& serverProperty);

Q_SIGNALS:
    // Carries a ServerPropertyChangedEngineEvent, emitted once for each setter call that changes
    // the stored row.
    void engineEvent(const EngineEvent& event);

private:
    // Fetches the row of one type; a null result stands for a missing row.
    ServerProperty storedProperty(ServerPropertyType type);
    // The stored value, or what the conversion gives for a missing row.
    template <typename Value>
    Value read(ServerPropertyType type, Value (ServerProperty::*convert)() const);
    // The stored options, or the record's defaults for a missing row.
    template <typename Options>
    Options readOptions(ServerPropertyType type, Options (ServerProperty::*convert)() const);

    // Dereferenced without checks by every read and write, so it must be set before any call.
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
