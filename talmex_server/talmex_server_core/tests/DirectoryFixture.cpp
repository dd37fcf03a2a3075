/*
 * Builds an engine on SQLite storage in a temporary directory and starts a slapd with given
 * people, then stores directory options pointing at that slapd. Every engine event is recorded as
 * a short string, so tests can compare what a synchronisation wrote. startDirectory must run
 * before any other helper, since setOptions and userNamed use the engine it creates. TearDown
 * deletes the engine before stopping slapd.
 */
#include "DirectoryFixture.h"

#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_events/UserCreatedEngineEvent.h"
#include "engine_events/UserPictureChangedEngineEvent.h"
#include "engine_events/UserPictureDeletedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"
#include "engine_impl/EngineImpl.h"
#include "options/DirectoryServerOptions.h"
#include "serialization/ArgList.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

namespace {

// User events are described as their type name, a space and the user id, for example
// "UserPictureDeletedEngineEvent 7" for a picture deletion of user 7; any other event is its name
// alone.
QString describeDirectoryEvent(const EngineEvent& event)
{
    const QString name = event.type().name();
    switch (event.type().value()) {
    case EngineEvent::Type::UserCreated:
        return name + QLatin1Char(' ') + QString::number(static_cast<const UserCreatedEngineEvent&>(event).userId());
    case EngineEvent::Type::UserUpdated:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const UserUpdatedEngineEvent&>(event).user().userId());
    case EngineEvent::Type::UserPictureChanged:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const UserPictureChangedEngineEvent&>(event).userId());
    case EngineEvent::Type::UserPictureDeleted:
        return name + QLatin1Char(' ')
            + QString::number(static_cast<const UserPictureDeletedEngineEvent&>(event).userId());
    default:
        return name;
    }
}

} // namespace

void DirectoryFixture::startDirectory(const QString& peopleLdif)
{
    // The temporary directory must exist, since the database file is placed in it.
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_slapd.start(peopleLdif)) << m_slapd.errorText().toStdString();
    // No parent is given, so TearDown deletes the engine itself.
    m_engine = new engine_impl::EngineImpl(
        new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"))), nullptr);
    // The engine is also the context object, so recording stops once the engine is deleted.
    QObject::connect(m_engine, &Engine::engineEvent, m_engine,
                     [this](const EngineEvent& event) { m_events.append(describeDirectoryEvent(event)); });
    // Storing the options raises engine events of its own; clearing afterwards leaves tests with
    // only what their own steps caused.
    setOptions();
    m_events.clear();
}

void DirectoryFixture::TearDown()
{
    // Deleting the engine first means nothing can talk to slapd once it stops.
    delete m_engine;
    m_slapd.stop();
}

void DirectoryFixture::setOptions(bool isUserSyncEnabled, const QString& adminDn, const QString& adminPassword,
                                  const QString& baseDn, const QString& userNameAttribute, bool ssl,
                                  const DirectoryFieldMapping& mapping)
{
    // The port follows the ssl flag: the LDAPS port when true, the plain LDAP port otherwise.
    const HostPort hostPort(QStringLiteral("127.0.0.1"), ssl ? m_slapd.ldapsPort() : m_slapd.ldapPort());
    // The leading true is passed unchanged for every call; m_userSyncIntervalMillis is read at
    // each call, so tests that change it must call setOptions again.
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(
        true, hostPort, ssl, adminDn, adminPassword, baseDn, userNameAttribute, isUserSyncEnabled, m_userSyncIntervalMillis, mapping));
}

User DirectoryFixture::userNamed(const QString& userName)
{
    return m_engine->userEngine()->getUserByUserName(userName);
}

QStringList DirectoryFixture::takeEvents()
{
    // Swapping hands back what was recorded and leaves m_events empty for the next step.
    QStringList events;
    events.swap(m_events);
    return events;
}

DirectoryFieldMapping DirectoryFixture::mappingWith(const QList<std::pair<UserPropertyKey, QString>>& extra)
{
    // Each extra pair is written as the key's value narrowed to qint16 followed by the attribute
    // name, appended after the serialised default mapping and parsed back as one mapping.
    ArgList args;
    for (const auto& [key, name] : extra) {
        args.append(static_cast<qint16>(key.value()));
        args.append(name);
    }
    return DirectoryFieldMapping::fromByteArray(DirectoryFieldMapping::defaultMapping().toByteArray()
                                                + args.toByteArray());
}
