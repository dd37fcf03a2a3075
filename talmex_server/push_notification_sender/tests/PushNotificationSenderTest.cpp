/*
 * Tests the push notification sender against local HTTPS peers running in APNs, FCM and
 * token-service modes, driven through the fixture's clock and enabled flag.
 * PushNotificationSenderTest builds a sender on the fixture's engine with all three peers and
 * keeps a pointer to the text message queue inside it. Tests can therefore read pending pushes and
 * call sendPendingNotifications directly instead of waiting for the queue's timer.
 * PushQueueEngineTest adds users, rooms, messages and six queued pushes, then checks that reads
 * and deletions made through the engine remove the matching queued pushes.
 */
#include "PushClientFixture.h"
#include "TestUtil.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_notification_sender_impl/PushNotificationSenderImpl.h"
#include "push_notification_sender_impl/TextMessagePushNotificationQueue.h"
#include "text_message/TextMessage.h"
#include "misc/TimeRange.h"

#include <QMap>

using push_notification_sender_impl::PushNotificationSenderImpl;
using push_notification_sender_impl::TextMessagePushNotificationQueue;

namespace {

class PushNotificationSenderTest : public PushClientFixture {
protected:
    // Both push peers are members, so they start before SetUp; the sender is then created with the
    // APNs peer in both of the first two slots, the FCM peer and a fresh token service peer.
    void SetUp() override
    {
        PushClientFixture::SetUp();
        ASSERT_TRUE(m_apns.isRunning() && m_fcm.isRunning());
        m_tokenService = std::make_unique<PushPeer>(PushPeer::Mode::TokenService);
        m_sender.reset(PushNotificationSender::create(m_engine, nullptr,
                                                      settings(&m_apns, &m_apns, &m_fcm, m_tokenService.get())));
        // The downcast relies on create() returning a PushNotificationSenderImpl; the queue
        // belongs to the sender and is only usable while m_sender holds it.
        m_queue = static_cast<PushNotificationSenderImpl*>(m_sender.get())->textMessagePushNotificationQueue();
    }

    // Waits briefly for stray requests, then gives the counts of both peers.
    std::pair<qsizetype, qsizetype> settledCounts()
    {
        // The predicate never holds, so this always waits the full 300 ms, letting late requests
        // arrive before the counts are read.
        test_support::waitUntil([] { return false; }, 300);
        return {m_apns.requests().size(), m_fcm.requests().size()};
    }

    // A push to recipient about message of room 7.
    static TextMessagePushNotification pushFor(qint64 recipientId, qint64 textMessageId)
    {
        // Starts from an Android push, so a sent one always lands on the FCM peer.
        TextMessagePushNotification push = textMessagePush(ClientType::Android, QByteArray());
        push.m_userId = recipientId;
        push.m_textMessageId = textMessageId;
        return push;
    }

    // Recipients in the order pendingNotifications() lists them.
    QList<qint64> pendingRecipients() const
    {
        QList<qint64> recipients;
        for (const TextMessagePushNotification& push : m_queue->pendingNotifications())
            recipients.append(push.m_userId);
        return recipients;
    }

    PushPeer m_apns{PushPeer::Mode::Apns};
    PushPeer m_fcm{PushPeer::Mode::Fcm};
    std::unique_ptr<PushNotificationSender> m_sender;
    // Non-owning pointer into m_sender; a test that replaces the sender must also clear it.
    TextMessagePushNotificationQueue* m_queue = nullptr;
};

// Each of the seven client types sends one text, one nudge and one call push. Only iOS should
// reach APNs and only Android FCM, so the expected counts grow by three for those two types alone.
// For example, after Android, FCM should hold 3 and APNs 0; after iOS, both hold 3.
TEST_F(PushNotificationSenderTest, EachPushGoesToTheServiceOfItsClientType)
{
    const ClientType::Value types[] = {ClientType::Unknown, ClientType::Windows, ClientType::MacOS,
                                       ClientType::LinuxDesktop, ClientType::Android, ClientType::iOS,
                                       ClientType::Web};
    qsizetype apnsCount = 0;
    qsizetype fcmCount = 0;
    for (ClientType::Value type : types) {
        SCOPED_TRACE(ClientType(type).name().toStdString());
        // Captured per type: a type with no push service must drop its pushes without logging
        // anything.
        test_support::LogCapture log;
        m_sender->sendTextMessagePushNotification(textMessagePush(type, QByteArray()));
        m_sender->sendNudgePushNotification(nudgePush(type, QByteArray()));
        m_sender->sendIncomingCallPushNotification(callPush(type, QByteArray(), QString()));
        if (type == ClientType::iOS)
            apnsCount += 3;
        else if (type == ClientType::Android)
            fcmCount += 3;
        else
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('|')).toStdString();
        // Waiting for the exact count and then settling shows both that the expected pushes
        // arrived and that no extra ones followed.
        ASSERT_TRUE(m_apns.waitForRequests(int(apnsCount)));
        ASSERT_TRUE(m_fcm.waitForRequests(int(fcmCount)));
        EXPECT_EQ(settledCounts(), std::make_pair(apnsCount, fcmCount));
    }
    // Requests on one HTTP/2 connection may arrive in any order.
    QStringList kinds;
    // Each APNs request is reduced to its push type header plus the aps category, so the three
    // kinds can be told apart; the call push has no category and ends in a space.
    for (const PushPeerRequest& request : m_apns.requests())
        kinds.append(request.m_headers.value("apns-push-type") + QLatin1Char(' ')
                     + request.bodyJson().value("aps").toObject().value("category").toString());
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"alert message", "alert nudge", "voip "}));
}

// While switched off, every entry point drops its push. After switching back on, a nudge reaches
// FCM at once and a text push waits in the queue.
TEST_F(PushNotificationSenderTest, SwitchedOffNothingIsSentOrQueuedUntilSwitchedOnAgain)
{
    setPushNotificationsEnabled(false);
    for (ClientType::Value type : {ClientType::Android, ClientType::iOS}) {
        m_sender->sendTextMessagePushNotification(textMessagePush(type, QByteArray()));
        m_sender->enqueueTextMessagePushNotification(textMessagePush(type, QByteArray()));
        m_sender->sendNudgePushNotification(nudgePush(type, QByteArray()));
        m_sender->sendIncomingCallPushNotification(callPush(type, QByteArray(), QString()));
    }
    EXPECT_TRUE(m_queue->pendingNotifications().isEmpty());
    EXPECT_EQ(settledCounts(), std::make_pair(qsizetype(0), qsizetype(0)));

    setPushNotificationsEnabled(true);
    m_sender->sendNudgePushNotification(nudgePush(ClientType::Android, QByteArray()));
    m_sender->enqueueTextMessagePushNotification(textMessagePush(ClientType::iOS, QByteArray()));
    EXPECT_TRUE(m_fcm.waitForRequests(1));
    EXPECT_EQ(m_queue->pendingNotifications().size(), 1);

    // What was queued before pushes were switched off still goes out.
    setPushNotificationsEnabled(false);
    *m_nowUtcMillis += TextMessagePushNotificationQueue::kDelayMillis;
    // Called directly after moving the clock by exactly the delay, so the queued iOS push is due
    // without waiting for the queue's timer.
    m_queue->sendPendingNotifications();
    EXPECT_TRUE(m_apns.waitForRequests(1));
}

TEST_F(PushNotificationSenderTest, WithoutATokenServiceNothingIsAskedOrSentAndOneLineSaysSo)
{
    // As a server started without the token service's address: the push
    // services stay where the test put them, yet nothing reaches them.
    m_sender.reset(); // before it has asked anything
    // m_queue pointed into the old sender and would dangle.
    m_queue = nullptr;
    // The same peers as SetUp, with only the token service address cleared.
    PushNotificationSettings withoutTokenService = settings(&m_apns, &m_apns, &m_fcm, m_tokenService.get());
    withoutTokenService.m_pushTokenServiceBaseUrl = QUrl();
    // Capture starts before create(), so a warning logged during construction is counted too.
    test_support::LogCapture log;
    std::unique_ptr<PushNotificationSender> sender(
        PushNotificationSender::create(m_engine, nullptr, withoutTokenService));
    const auto* queue = static_cast<PushNotificationSenderImpl*>(sender.get())->textMessagePushNotificationQueue();
    for (ClientType::Value type : {ClientType::Android, ClientType::iOS}) {
        sender->sendTextMessagePushNotification(textMessagePush(type, QByteArray()));
        sender->enqueueTextMessagePushNotification(textMessagePush(type, QByteArray()));
        sender->sendNudgePushNotification(nudgePush(type, QByteArray()));
        sender->sendIncomingCallPushNotification(callPush(type, QByteArray(), QString()));
    }
    // Switching pushes on again asks no token either.
    setPushNotificationsEnabled(false);
    // Toggling off and on must not log the warning again: the filter below expects exactly one
    // line.
    setPushNotificationsEnabled(true);
    EXPECT_TRUE(queue->pendingNotifications().isEmpty());
    EXPECT_EQ(settledCounts(), std::make_pair(qsizetype(0), qsizetype(0)));
    EXPECT_TRUE(m_tokenService->requests().isEmpty());
    EXPECT_EQ(log.messages()
                  .filter(QStringLiteral("Pushes to mobile clients are off until the address of the push token "
                                         "service is set (option --push-token-service or environment variable "
                                         "TALMEX_PUSH_TOKEN_SERVICE)."))
                  .size(),
              1)
        << log.messages().join(QLatin1Char('|')).toStdString();
    // No attempt to reach the token service was logged either.
    EXPECT_FALSE(log.contains(QStringLiteral("pushtoken API")));
}

TEST_F(PushNotificationSenderTest, AQueuedPushWaitsFiveSeconds)
{
    test_support::LogCapture log;
    m_queue->sendPendingNotifications(); // an empty queue: nothing happens
    EXPECT_TRUE(log.messages().isEmpty());

    // The push to 21 is queued at kStartUtcMillis and the push to 22 one second later, so they
    // fall due 5000 and 6000 ms after the start.
    m_sender->enqueueTextMessagePushNotification(pushFor(21, 1001));
    *m_nowUtcMillis += 1000;
    m_sender->enqueueTextMessagePushNotification(pushFor(22, 1001));

    *m_nowUtcMillis = kStartUtcMillis + 4999;
    // At 4999 ms the first push is one millisecond short, so nothing goes to FCM.
    m_queue->sendPendingNotifications();
    EXPECT_EQ(settledCounts().second, 0);
    *m_nowUtcMillis = kStartUtcMillis + 5000;
    // At exactly 5000 ms the first push is due, so the boundary is inclusive.
    m_queue->sendPendingNotifications();
    ASSERT_TRUE(m_fcm.waitForRequests(1));
    // Only the push queued later is left.
    EXPECT_EQ(pendingRecipients(), QList<qint64>{22});

    // The queue's own 500 ms tick sends the second one when it falls due.
    *m_nowUtcMillis = kStartUtcMillis + 6000;
    // No manual call here; the 3000 ms wait gives the queue's timer several chances.
    ASSERT_TRUE(m_fcm.waitForRequests(2, 3000));
    EXPECT_TRUE(m_queue->pendingNotifications().isEmpty());
}

// Three pushes share a queue time and the fourth comes 1 ms later. The queue lists the shared-time
// ones newest first and then the later one: 23, 22, 21, 24.
TEST_F(PushNotificationSenderTest, PushesDueTogetherGoInOneTickTheLastQueuedFirst)
{
    for (qint64 recipient : {21, 22, 23})
        m_sender->enqueueTextMessagePushNotification(pushFor(recipient, 1001));
    *m_nowUtcMillis += 1;
    m_sender->enqueueTextMessagePushNotification(pushFor(24, 1001));
    EXPECT_EQ(pendingRecipients(), (QList<qint64>{23, 22, 21, 24}));
    *m_nowUtcMillis += TextMessagePushNotificationQueue::kDelayMillis;
    // The clock is now kDelayMillis + 1 ms past the first three, so all four are due and one call
    // empties the queue.
    m_queue->sendPendingNotifications();
    EXPECT_TRUE(m_queue->pendingNotifications().isEmpty());
    EXPECT_TRUE(m_fcm.waitForRequests(4));
}

// Adds users 1, 21 and 22 and rooms 7 and 8 holding all three users. Messages 1001 and 1002 by
// user 1 go in room 7, and 1003 by user 1 in room 8. It then queues a push for 21 and 22 on each
// message: six in all.
class PushQueueEngineTest : public PushNotificationSenderTest {
protected:
    void SetUp() override
    {
        PushNotificationSenderTest::SetUp();
        for (qint64 userId : {1, 21, 22})
            addUser(userId);
        addRoom(7, {1, 21, 22});
        addRoom(8, {1, 21, 22});
        addTextMessage(1001, 1, 7);
        addTextMessage(1002, 1, 7);
        addTextMessage(1003, 1, 8);
        for (qint64 textMessageId : {1001, 1002, 1003}) {
            for (qint64 recipient : {21, 22}) {
                TextMessagePushNotification push = pushFor(recipient, textMessageId);
                // Set to the room the message was added to: 8 for 1003, 7 otherwise.
                push.m_roomId = textMessageId == 1003 ? 8 : 7;
                m_sender->enqueueTextMessagePushNotification(push);
            }
        }
    }

    // "message:recipient" of every queued push, in sending order.
    QStringList pending() const
    {
        QStringList entries;
        for (const TextMessagePushNotification& push : m_queue->pendingNotifications())
            entries.append(QStringLiteral("%1:%2").arg(push.m_textMessageId).arg(push.m_userId));
        // Sorted, so comparisons do not depend on queue order.
        entries.sort();
        return entries;
    }
};

// Each reading call drops the reader's push for the messages read and keeps the other recipient's;
// three of the six remain to be sent.
TEST_F(PushQueueEngineTest, ReadingAMessageDropsOnlyTheReadersPush)
{
    // User 21 reads 1001, which removes 1001:21 only.
    m_engine->textMessageEngine()->setReadTimestamp(21, QMap<qint64, qint64>{{1001, kStartUtcMillis}});
    EXPECT_EQ(pending(), (QStringList{"1001:22", "1002:21", "1002:22", "1003:21", "1003:22"}));

    // Marking read in bulk names only the reader.
    m_engine->textMessageEngine()->markTextMessagesAsRead({1002}, 22);
    EXPECT_EQ(pending(), (QStringList{"1001:22", "1002:21", "1003:21", "1003:22"}));
    // Marking all of room 8 read for 21 removes 1003:21, the only push of 21 in that room.
    m_engine->textMessageEngine()->markAllTextMessagesOfRoomAsRead(8, 21);
    EXPECT_EQ(pending(), (QStringList{"1001:22", "1002:21", "1003:22"}));

    // An edit that leaves the recipients unread drops nothing.
    TextMessage edited = m_engine->textMessageEngine()->getTextMessageByTextMessageId(1002);
    edited.setText(QStringLiteral("edited"));
    // Editing the text keeps both recipients unread.
    m_engine->textMessageEngine()->updateTextMessage(edited);
    EXPECT_EQ(pending(), (QStringList{"1001:22", "1002:21", "1003:22"}));

    *m_nowUtcMillis += TextMessagePushNotificationQueue::kDelayMillis;
    m_queue->sendPendingNotifications();
    // All remaining pushes are Android, so FCM gets exactly three, and no more after settling.
    EXPECT_TRUE(m_fcm.waitForRequests(3));
    EXPECT_EQ(settledCounts().second, 3);
}

// Deleting one message, clearing room 7, then deleting room 8 each remove the pushes of the
// messages they take away.
TEST_F(PushQueueEngineTest, DeletingMessagesDropsTheirPushes)
{
    m_engine->textMessageEngine()->deleteTextMessage(1002);
    EXPECT_EQ(pending(), (QStringList{"1001:21", "1001:22", "1003:21", "1003:22"}));
    // A TimeRange from 0 to the largest qint64 covers every message in the room.
    m_engine->roomEngine()->clearChatHistory(7, TimeRange(0, std::numeric_limits<qint64>::max()));
    EXPECT_EQ(pending(), (QStringList{"1003:21", "1003:22"}));
    m_engine->roomEngine()->deleteRoom(8);
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(PushQueueEngineTest, DeletingTheAuthorDropsThePushesOfTheirMessages)
{
    // 1004 is written by user 22, so deleting user 1, the author of 1001 to 1003, leaves only this
    // push.
    addTextMessage(1004, 22, 8);
    m_sender->enqueueTextMessagePushNotification(pushFor(21, 1004));
    m_engine->userEngine()->deleteUser(1);
    EXPECT_EQ(pending(), QStringList{"1004:21"});
}

} // namespace
