/*
 * Gives each test an engine on a fresh database file in a temporary directory, and builds client
 * settings that point each service at a given local peer or at a closed port. It also adds users,
 * rooms and text messages through the engine, and writes token-service replies. SetUp creates the
 * engine and TearDown deletes it. The settings' clock reads the fixture's shared counter, so a
 * test that moves m_nowUtcMillis after building the settings still moves the clock the components
 * see.
 */
#include "PushFixture.h"

#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "options/PushNotificationOptions.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QJsonDocument>
#include <QJsonObject>

void PushFixture::SetUp()
{
    // The database path below needs the temporary directory. QTemporaryDir removes it, and the
    // file inside, when the fixture is destroyed.
    ASSERT_TRUE(m_dir.isValid());
    auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
    m_engine = new engine_impl::EngineImpl(storage, nullptr);
}

void PushFixture::TearDown()
{
    // If SetUp stopped before creating the engine, m_engine is still null and the delete does
    // nothing.
    delete m_engine;
}

PushNotificationSettings PushFixture::settings(const PushPeer* apnsProduction, const PushPeer* apnsSandbox,
                                               const PushPeer* fcm, const PushPeer* tokenService)
{
    // Port 1 of the loopback address: refused at once.
    const QUrl closed(QStringLiteral("https://127.0.0.1:1"));
    PushNotificationSettings settings;
    // Each null peer gets the closed URL, so any attempt to reach that service fails at once
    // instead of going out.
    settings.m_apnsProductionBaseUrl = apnsProduction ? apnsProduction->baseUrl() : closed;
    settings.m_apnsSandboxBaseUrl = apnsSandbox ? apnsSandbox->baseUrl() : closed;
    settings.m_fcmBaseUrl = fcm ? fcm->baseUrl() : closed;
    settings.m_pushTokenServiceBaseUrl = tokenService ? tokenService->baseUrl() : closed;
    settings.m_trustedCaCertificates = PushTestCertificates::instance().caCertificates();
    // The lambda holds its own copy of the shared pointer, so each call reads the counter's
    // current value and the counter outlives the fixture. Setting *m_nowUtcMillis to
    // kStartUtcMillis + 3600000 makes the next call return that value.
    settings.m_utcMillisClock = [now = m_nowUtcMillis] { return *now; };
    return settings;
}

void PushFixture::setPushNotificationsEnabled(bool enabled)
{
    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(enabled));
}

void PushFixture::addUser(qint64 userId)
{
    // User 21 is named "user21" and created active; the remaining arguments are fixed.
    m_engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                            UserStatus::Active, false, UserProperties(), 1, 1));
}

void PushFixture::addRoom(qint64 roomId, const QList<qint64>& memberIds)
{
    QList<UserToRoomRelation> relations;
    // One relation for each member id, all with default properties; duplicates in memberIds are
    // passed on as they are.
    for (qint64 userId : memberIds)
        relations.append(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    m_engine->roomEngine()->createRoom(
        Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 1, 1),
        UserToRoomRelationSet(relations));
}

TextMessage PushFixture::addTextMessage(qint64 textMessageId, qint64 authorId, qint64 roomId)
{
    // Message 1001 gets the plain text "text 1001". The same value is stored and returned, so
    // tests can compare against it.
    const TextMessage textMessage(textMessageId, authorId, roomId, 0, TextMessageType::Regular,
                                  TextMarkupType::TextPlain, QStringLiteral("text %1").arg(textMessageId),
                                  TextMessageProperties(), 1000, 1000);
    m_engine->textMessageEngine()->createTextMessage(textMessage);
    return textMessage;
}

QByteArray PushFixture::tokensReply(const QString& apnsToken, qint64 apnsExpiry, const QString& fcmToken,
                                    qint64 fcmExpiry)
{
    // Both expiries are in seconds, the unit startTokenManager computes.
    const QJsonObject tokens{
        {QStringLiteral("apns"),
         QJsonObject{{QStringLiteral("access_token"), apnsToken}, {QStringLiteral("expiration_time"), apnsExpiry}}},
        {QStringLiteral("fcm"),
         QJsonObject{{QStringLiteral("access_token"), fcmToken}, {QStringLiteral("expiration_time"), fcmExpiry}}},
    };
    // Compact output: {"tokens":{"apns":{...},"fcm":{...}}}, each inner object holding
    // access_token and expiration_time.
    return QJsonDocument(QJsonObject{{QStringLiteral("tokens"), tokens}}).toJson(QJsonDocument::Compact);
}
