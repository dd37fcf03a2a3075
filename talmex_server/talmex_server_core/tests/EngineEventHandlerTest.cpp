/*
 * Tests how the engine event handler turns engine changes into client traffic. It covers direct
 * events for text messages, attachments and pictures, data-sync notices sent after a coalescing
 * delay, settings events to everyone or to administrators with passwords blanked,
 * push-notification eligibility, and ending sessions after account changes. A shared fixture
 * builds five users with one client each. The table-driven tests run their rows in order, and
 * later rows rely on state left by earlier ones: the message and attachment made first are later
 * updated and deleted. Between rows the fixture drains every client, so each row sees only its own
 * traffic.
 */
#include "SessionServerFixture.h"

#include "EngineEventHandler.h"
#include "NetworkMessage.h"
#include "TestUtil.h"
#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ChangeEventMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "misc/TimeRange.h"
#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "room/Room.h"
#include "room/RoomProperties.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "text_message/TextMessage.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "user/UserPictureProperties.h"
#include "web_api/WebApiAccessTokens.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

namespace {

namespace csp = client_server_protocol;

// Converted to int so they compare directly with the per-client type lists that receivedTypes
// returns and the rows' expected lists.
const int kTextMessageCreatedEventType = int(csp::TextMessageCreatedEvent::kType);
const int kTextMessageUpdatedEventType = int(csp::TextMessageUpdatedEvent::kType);
const int kTextMessageDeletedEventType = int(csp::TextMessageDeletedEvent::kType);
const int kAttachmentCreatedEventType = int(csp::AttachmentCreatedEvent::kType);
const int kAttachmentUpdatedEventType = int(csp::AttachmentUpdatedEvent::kType);
const int kAttachmentDeletedEventType = int(csp::AttachmentDeletedEvent::kType);
const int kUserPictureChangedEventType = int(csp::UserPictureChangedEvent::kType);
const int kDataSyncRequiredEventType = int(csp::DataSyncRequiredEvent::kType);

// Five users, each with one Windows client: alice, bob and erin share a
// room, carol is an administrator in no room, dave is in no room; erin's
// connection has not completed its handshake.
class EngineEventFixture : public SessionServerFixture {
protected:
    // Client and session lists end up in the order alice, bob, carol, dave, erin, so index 0 is
    // alice and index 4 is erin throughout the tests.
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer();
        m_alice = createUser(QStringLiteral("alice"));
        m_bob = createUser(QStringLiteral("bob"));
        // The extra true makes carol the administrator described above.
        m_carol = createUser(QStringLiteral("carol"), true);
        m_dave = createUser(QStringLiteral("dave"));
        m_erin = createUser(QStringLiteral("erin"));
        // Only alice, bob and erin are members; carol and dave share no room with anyone until a
        // test creates one.
        m_room = createRoom({m_alice, m_bob, m_erin});
        for (qint64 userId : {m_alice, m_bob, m_carol, m_dave, m_erin}) {
            m_sessions.append(createSession(userId, ClientType::Windows));
            // The second argument is false only for erin, which leaves her connection
            // unhandshaken.
            m_clients.append(connectClient(m_sessions.last(), userId != m_erin));
        }
        // Drains the data-sync notices and other traffic caused by the setup, so the first test
        // row starts with empty inboxes.
        settle();
    }

    // Lets the data-sync service run and forgets everything received so far.
    void settle()
    {
        // Advancing the fake clock by the margin lets any pending coalesced data-sync notice go
        // out before the inboxes are read.
        advanceTimerClock(DataSyncCoalescingMargin);
        // Called only for its side effect of draining every client; the result is discarded.
        receivedTypes(m_clients);
    }

    EngineEventHandler* handler() const { return serverChild<EngineEventHandler>(); }

    // Takes the next free id from the engine and stores a regular plain-text message whose created
    // and updated times are both now. The returned copy gives callers the id for later updates,
    // deletes or read marks.
    TextMessage postTextMessage(qint64 userId, qint64 roomId, const QString& text = QStringLiteral("hello"))
    {
        TextMessageEngine* messages = m_engine->textMessageEngine();
        const qint64 id = messages->nextTextMessageId();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const TextMessage message(id, userId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, text,
                                  TextMessageProperties(), now, now);
        messages->createTextMessage(message);
        return message;
    }

    Attachment addAttachment(const TextMessage& message)
    {
        return m_engine->attachmentEngine()->createAttachmentForTextMessage(message.textMessageId(),
                                                                           QStringLiteral("file.txt"), 10);
    }

    // Clock amount advanced after each action, large enough in these tests for coalesced data-sync
    // notices to be delivered.
    static constexpr qint64 DataSyncCoalescingMargin = 200;

    qint64 m_alice = 0;
    qint64 m_bob = 0;
    qint64 m_carol = 0;
    qint64 m_dave = 0;
    qint64 m_erin = 0;
    qint64 m_room = 0;
    QList<UserSession*> m_sessions;
    // Parallel to m_sessions: the client at index i is connected to the session at index i.
    QList<SessionTestClient*> m_clients;
};

} // namespace

// One row per kind of engine event: what each of the five clients (alice,
// bob, carol, dave, erin) receives when it happens.
TEST_F(EngineEventFixture, EngineEventsReachTheirClients)
{
    // Captured by reference and carried across rows: message comes from the first row and is used
    // by the update, attachment and delete rows, and otherRoom is made by the room-created row and
    // used by the membership and room-deleted rows.
    TextMessage message;
    Attachment attachment;
    qint64 otherRoom = 0;
    // An empty list stands for a client that received nothing.
    const QList<int> none;
    // prepare runs before the inboxes are drained, so its own events are never checked. Only act's
    // traffic is compared with expected, which holds one type list per client in fixture order.
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> act;
        QList<QList<int>> expected;
    };
    // Row order matters: the attachment rows need the message from the first row, and the
    // room-deleted row expects only alice because dave's membership was removed two rows earlier.
    const QList<Row> rows = {
        {"text message created: the room, unhandshaken included", [] {},
         [&] { message = postTextMessage(m_alice, m_room); },
         {{kTextMessageCreatedEventType}, {kTextMessageCreatedEventType}, none, none, {kTextMessageCreatedEventType}}},
        {"text message updated: the room, unhandshaken included", [] {},
         [&] {
             // Keeps the id, author, room and creation time, and sets the update time one past
             // creation, so only the text and that timestamp differ.
             const TextMessage updated(message.textMessageId(), message.userId(), message.roomId(), 0,
                                       TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("edited"),
                                       TextMessageProperties(), message.createdUtcMillis(),
                                       message.createdUtcMillis() + 1);
             m_engine->textMessageEngine()->updateTextMessage(updated);
         },
         {{kTextMessageUpdatedEventType}, {kTextMessageUpdatedEventType}, none, none, {kTextMessageUpdatedEventType}}},
        {"attachment created: the room, unhandshaken included", [] {},
         [&] { attachment = addAttachment(message); },
         {{kAttachmentCreatedEventType}, {kAttachmentCreatedEventType}, none, none, {kAttachmentCreatedEventType}}},
        {"attachment updated: the room, unhandshaken included", [] {},
         [&] {
             // A state change is enough to produce the attachment-updated event.
             m_engine->attachmentEngine()->setAttachmentState(attachment.attachmentId(),
                                                              AttachmentState::ReadyForDownloadFromServerToClient);
         },
         {{kAttachmentUpdatedEventType}, {kAttachmentUpdatedEventType}, none, none, {kAttachmentUpdatedEventType}}},
        {"attachment deleted: the handshaken of the room", [] {},
         [&] { m_engine->attachmentEngine()->deleteAttachment(attachment.attachmentId()); },
         {{kAttachmentDeletedEventType}, {kAttachmentDeletedEventType}, none, none, none}},
        {"text message deleted: the handshaken of the room", [] {},
         [&] { m_engine->textMessageEngine()->deleteTextMessage(message.textMessageId()); },
         {{kTextMessageDeletedEventType}, {kTextMessageDeletedEventType}, none, none, none}},
        {"picture set: the handshaken related users", [] {},
         [&] {
             // Bob shares a room with alice, and carol is an administrator, so both are expected
             // to be told alongside bob. Dave is unrelated, and erin is unhandshaken.
             m_engine->userPictureEngine()->setUserPicture(m_bob, QByteArray("picture"), UserPictureProperties());
         },
         {{kUserPictureChangedEventType}, {kUserPictureChangedEventType}, {kUserPictureChangedEventType}, none, none}},
        {"picture deleted: the handshaken related users", [] {},
         [&] { m_engine->userPictureEngine()->deleteUserPicture(m_bob); },
         {{kUserPictureChangedEventType}, {kUserPictureChangedEventType}, {kUserPictureChangedEventType}, none, none}},
        {"room updated: data sync for its members", [] {},
         [&] {
             // The stored room is read so the update copies every field except the new name and
             // the last argument.
             const Room room = m_engine->roomEngine()->getRoomByRoomId(m_room);
             m_engine->roomEngine()->updateRoom(Room(room.roomId(), room.roomType(), QStringLiteral("renamed"),
                                                     room.properties(), room.createdUtcMillis(), 2));
         },
         {{kDataSyncRequiredEventType}, {kDataSyncRequiredEventType}, none, none, none}},
        {"room created: data sync for its members", [] {},
         [&] { otherRoom = createRoom({m_dave, m_alice}); },
         {{kDataSyncRequiredEventType}, none, none, {kDataSyncRequiredEventType}, none}},
        {"membership updated: data sync for who shares a room with the member", [] {},
         [&] {
             // Muting dave in otherRoom is the single property change that makes this a relation
             // update.
             UserToRoomRelationProperties muted;
             muted.m_isNotificationsMuted = true;
             m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(
                 UserToRoomRelation(m_dave, otherRoom, muted));
         },
         {{kDataSyncRequiredEventType}, none, none, {kDataSyncRequiredEventType}, none}},
        {"membership deleted: data sync for the users to notify",
         [] {},
         [&] { m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(m_dave, otherRoom); },
         {{kDataSyncRequiredEventType}, none, none, {kDataSyncRequiredEventType}, none}},
        {"history cleared: data sync for the users to notify", [&] { postTextMessage(m_bob, m_room); },
         [&] {
             // The range runs from 0 to one past now, so it covers every message in the room,
             // including the one bob posted in prepare. That message's created event was drained
             // before act.
             m_engine->roomEngine()->clearChatHistory(m_room,
                                                      TimeRange(0, QDateTime::currentMSecsSinceEpoch() + 1));
         },
         {{kDataSyncRequiredEventType}, {kDataSyncRequiredEventType}, none, none, none}},
        {"room deleted: data sync for the users to notify (its remaining member)", [] {},
         [&] { m_engine->roomEngine()->deleteRoom(otherRoom); },
         {{kDataSyncRequiredEventType}, none, none, none, none}},
        {"user created: data sync for the administrators", [] {},
         [&] { createUser(QStringLiteral("frank")); },
         {none, none, {kDataSyncRequiredEventType}, none, none}},
        {"user's properties updated: data sync for the related users, sessions stay", [] {},
         [&] {
             // Only the job title changes; name, password hash and status are copied, which is why
             // bob's sessions are expected to survive.
             const User bob = m_engine->userEngine()->getUserByUserId(m_bob);
             UserProperties properties = bob.properties();
             properties.m_jobTitle = QStringLiteral("engineer");
             m_engine->userEngine()->updateUser(User(bob.userId(), bob.userName(), bob.passwordHash(), bob.status(),
                                                     bob.isAdmin(), properties, bob.createdUtcMillis(), 2));
         },
         {{kDataSyncRequiredEventType}, {kDataSyncRequiredEventType}, {kDataSyncRequiredEventType}, none, none}},
        {"basic permissions changed: every handshaken client", [] {},
         [&] {
             // Erin's client is the only one expected to miss this event, because it has not
             // completed its handshake.
             GlobalPermissions permissions = m_engine->serverPropertyEngine()->getBasicGlobalPermissions();
             permissions.m_canCreatePublicRoom = PermissionState::Denied;
             m_engine->serverPropertyEngine()->setBasicGlobalPermissions(permissions);
         },
         {{int(csp::BasicGlobalPermissionsChangedEvent::kType)},
          {int(csp::BasicGlobalPermissionsChangedEvent::kType)},
          {int(csp::BasicGlobalPermissionsChangedEvent::kType)},
          {int(csp::BasicGlobalPermissionsChangedEvent::kType)},
          none}},
        {"marked as read: nothing", [&] { message = postTextMessage(m_alice, m_room); },
         [&] { m_engine->textMessageEngine()->markTextMessagesAsRead({message.textMessageId()}, m_bob); },
         {none, none, none, none, none}},
    };
    // prepare must run before settle so its traffic is discarded; act is then followed by the
    // coalescing margin so delayed data-sync notices are included in the comparison.
    for (const Row& row : rows) {
        row.prepare();
        settle();
        row.act();
        advanceTimerClock(DataSyncCoalescingMargin);
        EXPECT_EQ(receivedTypes(m_clients), row.expected) << row.name;
    }
}

// Alice (regular user) and carol (administrator) are watched. A row type of 0 means neither should
// get anything. isForEveryone means alice also gets the event. check inspects the administrator's
// copy, where secrets should be blank.
TEST_F(EngineEventFixture, ServerSettingsGoToEveryoneOrToAdministratorsWithPasswordsBlanked)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    // Index 0 of each received list is alice's inbox and index 1 is carol's, which the loop below
    // relies on.
    const QList<SessionTestClient*> clients{m_clients.at(0), m_clients.at(2)};
    struct Row {
        const char* name;
        std::function<void()> act;
        int type;
        bool isForEveryone;
        std::function<void(const csp::NetworkMessage&)> check;
    };
    const auto noCheck = [](const csp::NetworkMessage&) {};
    const QList<Row> rows = {
        {"basic public-room permissions",
         [&] {
             RoomPermissions permissions = properties->getBasicPublicRoomPermissions();
             permissions.m_canSendTextMessagesInMainThread = PermissionState::Denied;
             properties->setBasicPublicRoomPermissions(permissions);
         },
         int(csp::BasicPublicRoomPermissionsChangedEvent::kType), true,
         [](const csp::NetworkMessage& message) {
             EXPECT_EQ(static_cast<const csp::BasicPublicRoomPermissionsChangedEvent&>(message)
                           .basicPublicRoomPermissions()
                           .m_canSendTextMessagesInMainThread,
                       PermissionState::Denied);
         }},
        {"basic private-room permissions",
         [&] {
             RoomPermissions permissions = properties->getBasicPrivateRoomPermissions();
             permissions.m_canSendTextMessagesInMainThread = PermissionState::Denied;
             properties->setBasicPrivateRoomPermissions(permissions);
         },
         int(csp::BasicPrivateRoomPermissionsChangedEvent::kType), true, noCheck},
        {"TLS options",
         [&] {
             // A key password is given so the check can confirm it is blanked while the
             // certificate and key text still arrive.
             properties->setServerSslOptions(ServerSslOptions(false, QStringLiteral("cert"), QStringLiteral("key"),
                                                              QStringLiteral("key password")));
         },
         int(csp::ServerSslOptionsChangedEvent::kType), false,
         [](const csp::NetworkMessage& message) {
             const ServerSslOptions& options =
                 static_cast<const csp::ServerSslOptionsChangedEvent&>(message).serverSslOptions();
             EXPECT_TRUE(options.privateKeyPassword().isEmpty());
             EXPECT_EQ(options.caCertificateInPem(), QStringLiteral("cert"));
             EXPECT_EQ(options.caCertificatePrivateKey(), QStringLiteral("key"));
         }},
        {"push options", [&] { properties->setPushNotificationOptions(PushNotificationOptions(false)); },
         int(csp::PushNotificationOptionsChangedEvent::kType), false,
         [](const csp::NetworkMessage& message) {
             EXPECT_FALSE(static_cast<const csp::PushNotificationOptionsChangedEvent&>(message)
                              .pushNotificationOptions()
                              .isPushNotificationsEnabled());
         }},
        {"directory options",
         [&] {
             // The admin password is set so the check can confirm it is blanked while the DN
             // fields pass through unchanged.
             properties->setDirectoryServerOptions(DirectoryServerOptions(
                 false, HostPort(QStringLiteral("127.0.0.1"), 636), true, QStringLiteral("cn=admin"),
                 QStringLiteral("admin password"), QStringLiteral("ou=people"), QStringLiteral("uid"), false, 60000,
                 DirectoryFieldMapping::defaultMapping()));
         },
         int(csp::DirectoryServerOptionsChangedEvent::kType), false,
         [](const csp::NetworkMessage& message) {
             const DirectoryServerOptions& options =
                 static_cast<const csp::DirectoryServerOptionsChangedEvent&>(message).directoryServerOptions();
             EXPECT_TRUE(options.adminPassword().isEmpty());
             EXPECT_EQ(options.adminDn(), QStringLiteral("cn=admin"));
             EXPECT_EQ(options.baseDnForUserAuth(), QStringLiteral("ou=people"));
         }},
        {"mail options",
         [&] {
             // The SMTP password is set so the check can confirm it is blanked while the user name
             // and host arrive.
             properties->setSmtpServerOptions(
                 SmtpServerOptions(QStringLiteral("mail.example.org"), 587, QStringLiteral("mailer"),
                                   QStringLiteral("mail password"), QStringLiteral("server@example.org"),
                                   QStringLiteral("Server"), false, false));
         },
         int(csp::SmtpServerOptionsChangedEvent::kType), false,
         [](const csp::NetworkMessage& message) {
             const SmtpServerOptions& options =
                 static_cast<const csp::SmtpServerOptionsChangedEvent&>(message).smtpServerOptions();
             EXPECT_TRUE(options.password().isEmpty());
             EXPECT_EQ(options.userName(), QStringLiteral("mailer"));
             EXPECT_EQ(options.smtpServerHost(), QStringLiteral("mail.example.org"));
         }},
        {"self-registration options",
         [&] { properties->setUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, true)); }, 0, false,
         noCheck},
        {"server id", [&] { properties->setTalmexServerId(QByteArray(16, 'i')); }, 0, false, noCheck},
        {"web API tokens",
         [&] {
             WebApiAccessTokens tokens;
             const qint64 expiry = QDateTime::currentMSecsSinceEpoch() + 60000;
             tokens.insert(WebApiAccessToken(m_alice, expiry, QByteArray(20, 't')));
             properties->setWebApiAccessTokens(tokens);
         },
         0, false, noCheck},
    };
    for (const Row& row : rows) {
        row.act();
        // Only the event loop is passed, with no clock advance: settings events are expected to go
        // out without the data-sync coalescing delay.
        passEventLoop();
        // Draining both clients each row keeps one row's event from being counted in the next.
        const QList<QList<SessionTestClient::MessagePtr>> received = receivedMessages(clients);
        const QList<SessionTestClient::MessagePtr>& toRegular = received.at(0);
        const QList<SessionTestClient::MessagePtr>& toAdministrator = received.at(1);
        EXPECT_EQ(toAdministrator.size(), row.type == 0 ? 0 : 1) << row.name;
        EXPECT_EQ(toRegular.size(), row.isForEveryone ? 1 : 0) << row.name;
        // The check runs only when exactly one message arrived, so first() is never called on an
        // empty list.
        if (toAdministrator.size() == 1) {
            EXPECT_EQ(int(toAdministrator.first()->type().value()), row.type) << row.name;
            row.check(*toAdministrator.first());
        }
    }
}

// Four extra sessions carry device tokens. Bob's phone is the only eligible one: alice wrote the
// message, erin muted the room, bob's desktop session has no token, and dave is not in the room.
TEST_F(EngineEventFixture, PushesGoToMembersWithDeviceTokensWhoDidNotWriteOrMute)
{
    UserSession* bobPhone = createSession(m_bob, ClientType::iOS, QStringLiteral("bob-device"));
    UserSession* alicePhone = createSession(m_alice, ClientType::Android, QStringLiteral("alice-device"));
    UserSession* erinPhone = createSession(m_erin, ClientType::Android, QStringLiteral("erin-device"));
    UserSession* davePhone = createSession(m_dave, ClientType::Android, QStringLiteral("dave-device"));
    UserToRoomRelationProperties muted;
    muted.m_isNotificationsMuted = true;
    // The mute must be in place before the message is posted, because eligibility is checked
    // against erin's relation to the room.
    m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(m_erin, m_room, muted));
    const TextMessage message = postTextMessage(m_alice, m_room);

    EngineEventHandler* eventHandler = handler();
    EXPECT_TRUE(eventHandler->isEligibleForTextMessagePushNotification(bobPhone, message));
    EXPECT_FALSE(eventHandler->isEligibleForTextMessagePushNotification(alicePhone, message)) << "the author";
    EXPECT_FALSE(eventHandler->isEligibleForTextMessagePushNotification(erinPhone, message)) << "muted";
    EXPECT_FALSE(eventHandler->isEligibleForTextMessagePushNotification(m_sessions.at(1), message))
        << "no device token";
    // The capture starts just before dave's check, so the logged line can only come from the
    // missing membership.
    test_support::LogCapture log;
    EXPECT_FALSE(eventHandler->isEligibleForTextMessagePushNotification(davePhone, message)) << "not a member";
    EXPECT_TRUE(log.contains(QStringLiteral("UserToRoomRelation not found by userId=%1 and roomId=%2.")
                                 .arg(m_dave)
                                 .arg(m_room)));
}

// Each row creates a fresh user with a desktop and a web session and one connected client, then
// applies one change. Sessions must still exist 900 clock units after the commit and be gone by
// 1100 when endsSessions is true; making a user administrator keeps them.
TEST_F(EngineEventFixture, CredentialOrStatusChangesEndTheUsersSessionsOneSecondLater)
{
    struct Row {
        const char* name;
        std::function<User(const User&)> change;
        bool endsSessions;
    };
    const QList<Row> rows = {
        {"renamed",
         [](const User& u) {
             return User(u.userId(), u.userName() + QStringLiteral("2"), u.passwordHash(), u.status(), u.isAdmin(),
                         u.properties(), u.createdUtcMillis(), 3);
         },
         true},
        {"password changed",
         [](const User& u) {
             return User(u.userId(), u.userName(), User::hashPassword(QStringLiteral("other")), u.status(),
                         u.isAdmin(), u.properties(), u.createdUtcMillis(), 3);
         },
         true},
        {"suspended",
         [](const User& u) {
             return User(u.userId(), u.userName(), u.passwordHash(), UserStatus::Suspended, u.isAdmin(),
                         u.properties(), u.createdUtcMillis(), 3);
         },
         true},
        {"made administrator",
         [](const User& u) {
             return User(u.userId(), u.userName(), u.passwordHash(), u.status(), true, u.properties(),
                         u.createdUtcMillis(), 3);
         },
         false},
    };
    for (const Row& row : rows) {
        // Row names with spaces removed, for example "password changed" becoming
        // "passwordchanged", give each row a distinct user.
        const qint64 userId = createUser(QString::fromLatin1(row.name).remove(QLatin1Char(' ')));
        // QPointer becomes null when the session object is destroyed, which is how ended sessions
        // are detected.
        QPointer<UserSession> desktop = createSession(userId, ClientType::Windows);
        QPointer<UserSession> web = createSession(userId, ClientType::Web);
        SessionTestClient* client = connectClient(desktop);
        m_engine->userEngine()->updateUser(row.change(m_engine->userEngine()->getUserByUserId(userId)));
        // The second counts from the commit of the change.
        passEventLoop();
        // 900 is still short of one second, so both sessions must exist at this point.
        advanceTimerClock(900);
        ASSERT_FALSE(desktop.isNull()) << row.name;
        ASSERT_FALSE(web.isNull()) << row.name;
        // Brings the total to 1100, past the one-second mark.
        advanceTimerClock(200);
        EXPECT_EQ(desktop.isNull(), row.endsSessions) << row.name;
        EXPECT_EQ(web.isNull(), row.endsSessions) << row.name;
        if (row.endsSessions) {
            // Besides the session object going away, the client's connection is expected to be
            // closed.
            EXPECT_TRUE(test_support::waitUntil([client] { return client->isDisconnected(); })) << row.name;
        }
        // Ended sessions leave null pointers, and deleting null does nothing; otherwise this
        // removes the surviving sessions before the next row.
        delete desktop;
        delete web;
    }
}

// Unlike a credential change, deleting a user is expected to end its sessions as soon as the event
// loop runs, with no clock advance. Other users' sessions must remain.
TEST_F(EngineEventFixture, DeletingAUserEndsItsSessions)
{
    // Index 3 is dave's desktop session from the fixture.
    QPointer<UserSession> desktop = m_sessions.at(3);
    QPointer<UserSession> web = createSession(m_dave, ClientType::Web);
    m_engine->userEngine()->deleteUser(m_dave);
    passEventLoop();
    EXPECT_TRUE(desktop.isNull());
    EXPECT_TRUE(web.isNull());
    EXPECT_TRUE(test_support::waitUntil([this] { return m_clients.at(3)->isDisconnected(); }));
    // Alice's session still has its id, showing that only dave's sessions were ended.
    EXPECT_FALSE(m_sessions.at(0)->userSessionId().isEmpty());
}

// The third createRoom argument marks a room for new users. The newcomer is expected to join both
// marked rooms, whoever their members are, and neither the unmarked room nor the fixture's room.
TEST_F(EngineEventFixture, NewUsersJoinEveryRoomMarkedForThem)
{
    const qint64 lobby = createRoom({m_alice}, true);
    const qint64 plain = createRoom({m_alice}, false);
    const qint64 announcements = createRoom({m_bob}, true);
    const qint64 newcomer = createUser(QStringLiteral("newcomer"));
    UserToRoomRelationEngine* relations = m_engine->userToRoomRelationEngine();
    EXPECT_FALSE(relations->getUserToRoomRelation(newcomer, lobby).isNull());
    EXPECT_FALSE(relations->getUserToRoomRelation(newcomer, announcements).isNull());
    EXPECT_TRUE(relations->getUserToRoomRelation(newcomer, plain).isNull());
    EXPECT_TRUE(relations->getUserToRoomRelation(newcomer, m_room).isNull());
    // Alice shares the lobby with the newcomer now: her client is told.
    advanceTimerClock(DataSyncCoalescingMargin);
    EXPECT_EQ(receivedTypes(m_clients.at(0)), QList<int>{kDataSyncRequiredEventType});
}

// The attachment points at a text message id that does not exist. Both the update and the delete
// event are fed straight to the handler, and each is expected to log one not-found line and send
// nothing to room members.
TEST_F(EngineEventFixture, AttachmentEventsOfAMissingTextMessageAreLoggedAndDropped)
{
    const qint64 missingTextMessageId = 424242;
    const Attachment orphan(7, missingTextMessageId, m_room, AttachmentState::Initial, QStringLiteral("file.txt"), 10,
                            QByteArray(), AttachmentProperties(), 1, 1);
    test_support::LogCapture log;
    handler()->onEngineEvent(AttachmentUpdatedEngineEvent(orphan, orphan));
    handler()->onEngineEvent(AttachmentDeletedEngineEvent(orphan.attachmentId(), missingTextMessageId));
    EXPECT_EQ(log.messages().filter(QStringLiteral("TextMessage not found by textMessageId=424242")).size(), 2);
    const QList<int> none;
    // Alice is a handshaken member and erin an unhandshaken one; neither may receive anything for
    // the dropped events.
    EXPECT_EQ(receivedTypes({m_clients.at(0), m_clients.at(4)}), QList<QList<int>>({none, none}));
}
