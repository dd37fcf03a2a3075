/*
 * Exercises the engine built by EngineFixture end to end. Each test writes through one entity
 * engine (users, pictures, text messages, server properties), then checks what the getters return
 * and the event strings that takeEvents collects. Writes leave the engine with uncommitted writes
 * that are committed later from the event loop, so test_support::waitUntil is used to wait for
 * commits and for deferred deletion. Handlers connected to Engine::engineEvent run during the
 * write itself. The message handler in the anonymous namespace is installed only around the one
 * call whose critical log records are checked.
 */
#include "EngineFixture.h"

#include "TestUtil.h"

#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine/LocalDataItemEngine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/LocalDataItemCreatedEngineEvent.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "local_data/LocalDataItem.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/SmtpServerOptions.h"
#include "permissions/GlobalPermissions.h"
#include "server_property/ServerProperty.h"
#include "storage_api/ServerPropertyDao.h"
#include "storage_impl/StorageImpl.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessageSet.h"
#include "user/UserPicture.h"
#include "user/UserPictureProperties.h"
#include "user/UserSet.h"
#include "validators/TalmexUserNameInputValidator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>

#include <TestUtil.h>

class EngineTest : public EngineFixture {};

// The storage is a QObject child of the engine, and its first one. Entity engines are created
// once, so each call returns the same pointer, and they are parented to the engine. The database
// path is the storage's.
TEST_F(EngineTest, OwnsTheStorageAndHandsOutTheSameEntityEngines)
{
    EXPECT_EQ(m_storage->parent(), m_engine);
    EXPECT_EQ(m_engine->children().first(), m_storage);
    EXPECT_EQ(m_engine->userEngine(), m_engine->userEngine());
    EXPECT_EQ(m_engine->textMessageEngine()->parent(), m_engine);
    EXPECT_EQ(m_engine->databaseFilePathName(), m_storage->databaseFilePathName());
}

// The handler is connected with m_engine as context in the same thread, so it runs inside
// setUserPicture. Because it reads the picture back from within the handler, the test proves the
// write is already visible when the event is emitted.
TEST_F(EngineTest, AnEventReachesTheConsumerBeforeTheWriteReturnsWithItsPayload)
{
    qint64 seenUserId = 0;
    QObject::connect(m_engine, &Engine::engineEvent, m_engine, [&](const EngineEvent& event) {
        if (event.type() == EngineEvent::Type::UserPictureChanged)
            seenUserId = m_engine->userPictureEngine()->getUserPictureByUserId(1).userId();
    });
    addUser(1);
    m_engine->userPictureEngine()->setUserPicture(1, QByteArray("img"), UserPictureProperties());
    EXPECT_EQ(seenUserId, 1);
    EXPECT_EQ(takeEvents(), QStringList({"UserPictureChangedEngineEvent[m_userId=1]"}));
}

TEST_F(EngineTest, WorkAfterTheCommitRunsOnceTheWritesOfThePassAreCommitted)
{
    int runs = 0;
    m_engine->runAfterCommit(m_engine, [&] { ++runs; });
    EXPECT_EQ(runs, 1); // nothing waits for a commit: at once

    addUser(1);
    // addUser leaves writes pending, so from here a callback has to wait for the commit, which
    // happens in the event loop that waitUntil spins.
    ASSERT_TRUE(m_engine->hasUncommittedWrites());
    m_engine->runAfterCommit(m_engine, [&] { ++runs; });
    // Still 1: the second callback is held back rather than run.
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(test_support::waitUntil([&] { return runs == 2; }));
    EXPECT_FALSE(m_engine->hasUncommittedWrites());

    // Later commits do not run it again.
    addUser(2);
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_engine->hasUncommittedWrites(); }));
    EXPECT_EQ(runs, 2);
}

// What answers a request learns whether the writes it reports were
// committed; whichever outcome comes first runs it, once.
TEST_F(EngineTest, WorkAfterTheCommitLearnsItsOutcome)
{
    // Same rule as runAfterCommit, but the callback is told whether the commit succeeded.
    QList<bool> outcomes;
    m_engine->runAfterCommitOutcome(m_engine, [&](bool isCommitted) { outcomes.append(isCommitted); });
    EXPECT_EQ(outcomes, QList<bool>{true}); // nothing waits for a commit

    addUser(1);
    m_engine->runAfterCommitOutcome(m_engine, [&](bool isCommitted) { outcomes.append(isCommitted); });
    ASSERT_TRUE(test_support::waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes.last(), true);

    addUser(2);
    m_engine->runAfterCommitOutcome(m_engine, [&](bool isCommitted) { outcomes.append(isCommitted); });
    // Emitting the failure signal by hand settles the pending callback at once with false. The
    // real commit that follows, waited for below, must not call it a second time, so the count
    // stays at 3.
    Q_EMIT m_engine->transactionCommitFailed();
    EXPECT_EQ(outcomes, (QList<bool>{true, true, false}));
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_engine->hasUncommittedWrites(); }));
    EXPECT_EQ(outcomes.size(), 3);
}

TEST_F(EngineTest, DeferredDeletionRunsOnlyWhileTheStatusStaysDeletionInProgress)
{
    const User alice = addUser(1);
    const User bob = addUser(2);
    // Rebuilds a user with every field copied except the status.
    const auto withStatus = [](const User& u, UserStatus status) {
        return User(u.userId(), u.userName(), u.passwordHash(), status, u.isAdmin(), u.properties(),
                    u.createdUtcMillis(), u.lastModifiedUtcMillis());
    };

    // Alice is put into DeletionInProgress, and bob too, then straight to Suspended, which must
    // stop his pending deletion. Each update is reported, but alice is still stored until her
    // timer fires.
    m_engine->userEngine()->updateUser(withStatus(alice, UserStatus::DeletionInProgress));
    m_engine->userEngine()->updateUser(withStatus(bob, UserStatus::DeletionInProgress));
    m_engine->userEngine()->updateUser(withStatus(bob, UserStatus::Suspended));
    EXPECT_EQ(takeEvents(), QStringList({"UserUpdatedEngineEvent 1", "UserUpdatedEngineEvent 2",
                                         "UserUpdatedEngineEvent 2"}));
    EXPECT_FALSE(m_engine->userEngine()->getUserByUserId(1).isNull());

    // Waits for alice's deferred deletion to run.
    ASSERT_TRUE(test_support::waitUntil([&] { return m_engine->userEngine()->getUserByUserId(1).isNull(); }));
    // Both timers were started together; once alice's fired, bob's has too.
    QCoreApplication::processEvents();
    // Bob survives because his status no longer was DeletionInProgress when his timer fired.
    EXPECT_FALSE(m_engine->userEngine()->getUserByUserId(2).isNull());
    // Deleting alice also deletes her picture, which is reported first, then the user deletion
    // with no attachments and nobody to notify.
    EXPECT_EQ(takeEvents(), QStringList({"UserPictureDeletedEngineEvent[m_userId=1]",
                                         "UserDeletedEngineEvent[m_userId=1, m_deletedAttachmentIds.size()=0, "
                                         "m_usersToNotify={}] {}"}));
}

TEST_F(EngineTest, UserQueries)
{
    addUser(1, true);
    User second(2, QStringLiteral("bob"), QString(), UserStatus::Active, false, UserProperties(), 1, 1);
    UserProperties properties;
    properties.setEmailAddress(QStringLiteral("Bob@Example.org"));
    second = User(2, QStringLiteral("bob"), QString(), UserStatus::Active, false, properties, 1, 1);
    // The same user is created twice. Together with the room creation below, takeEvents is
    // expected to stay empty.
    m_engine->userEngine()->createUser(second);
    m_engine->userEngine()->createUser(second);
    addUser(3);
    addPublicRoom(10, {2, 3});
    EXPECT_EQ(takeEvents(), QStringList());

    EXPECT_EQ(m_engine->userEngine()->getUserByEmailAddress(QStringLiteral("bob@example.ORG")).userId(), 2);
    EXPECT_EQ(m_engine->userEngine()->getUserByEmailAddress(QString()).userId(), 1);
    // Related ids come back sorted and include the user itself. User 2 gets 3 through room 10 and
    // also 1, which shares no room with it, while user 1's list holds only itself.
    EXPECT_EQ(m_engine->userEngine()->getRelatedUserIds(2), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(m_engine->userEngine()->getRelatedUserIds(1), QList<qint64>({1}));
    // The duplicate 3 collapses and the unknown id 9 is dropped.
    EXPECT_EQ(m_engine->userEngine()->getUsersByUserIds({3, 9, 3}).userIds().values(), QList<qint64>({3}));
}

TEST_F(EngineTest, ServerPropertiesOnAnEmptyDatabase)
{
    // On an empty database these getters answer defaults without writing a row or emitting an
    // event. The server id, below, is the exception.
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    const SmtpServerOptions smtp = properties->getSmtpServerOptions();
    EXPECT_FALSE(smtp.isNull());
    EXPECT_TRUE(properties->getSelfSignedSslCertificateOptions().isNull());
    EXPECT_EQ(properties->getBasicGlobalPermissions().m_canCreatePublicRoom, PermissionState::Granted);
    EXPECT_TRUE(m_storage->serverPropertyDao()->selectServerPropertyByType(ServerPropertyType::SmtpServerOptions).isNull());
    EXPECT_TRUE(takeEvents().isEmpty());

    // The server id is generated on the first read: 16 bytes, the same on the next read. Its
    // creation is reported as exactly one ServerPropertyChanged event.
    const QByteArray serverId = properties->getTalmexServerId();
    EXPECT_EQ(serverId.size(), 16);
    EXPECT_EQ(properties->getTalmexServerId(), serverId);
    const QStringList events = takeEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().startsWith(QStringLiteral("ServerPropertyChangedEngineEvent[")));

    // The default written explicitly is a change (there was no row); the
    // same value again is none.
    properties->setSmtpServerOptions(smtp);
    properties->setSmtpServerOptions(smtp);
    EXPECT_EQ(takeEvents().size(), 1);
}

TEST_F(EngineTest, ThumbnailIsA64By64JpegOfThePictureUntilThePictureChanges)
{
    addUser(1);
    // Thumbnails are empty both for a user without a picture and for id 7, which has no user.
    EXPECT_TRUE(m_engine->userPictureEngine()->getUserThumbnail(1).isEmpty());
    EXPECT_TRUE(m_engine->userPictureEngine()->getUserThumbnail(7).isEmpty());

    // A 300x100 picture still yields a 64x64 thumbnail, so the thumbnail is square whatever the
    // picture's proportions.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buffer, "PNG"));
    m_engine->userPictureEngine()->setUserPicture(1, png, UserPictureProperties());

    const QByteArray thumbnail = m_engine->userPictureEngine()->getUserThumbnail(1);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(thumbnail, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(64, 64));
    // The same constData pointer shows that the second call hands back the stored byte array
    // rather than encoding it again.
    EXPECT_EQ(m_engine->userPictureEngine()->getUserThumbnail(1).constData(), thumbnail.constData());

    // Replacing the picture with bytes that do not decode drops the old thumbnail, and the
    // thumbnail becomes empty.
    m_engine->userPictureEngine()->setUserPicture(1, QByteArray("not an image"), UserPictureProperties());
    EXPECT_TRUE(m_engine->userPictureEngine()->getUserThumbnail(1).isEmpty());
    const qint64 created = m_engine->userPictureEngine()->getUserPictureByUserId(1).createdUtcMillis();
    // Deleting twice still reports two deletions. Afterwards, the last-modified getter answers -1.
    m_engine->userPictureEngine()->deleteUserPicture(1);
    m_engine->userPictureEngine()->deleteUserPicture(1);
    EXPECT_EQ(m_engine->userPictureEngine()->getUserPictureLastModifiedByUserId(1), -1);
    EXPECT_GT(created, 0);
    EXPECT_EQ(takeEvents().count(QStringLiteral("UserPictureDeletedEngineEvent[m_userId=1]")), 2);
}

namespace {

// Filled by recordCriticals and cleared just before the call it watches.
QStringList g_criticalRecords;
// The handler active before recordCriticals was installed. Each record is forwarded to it, so
// handlers installed earlier still receive every record.
QtMessageHandler g_previousHandler = nullptr;

// Keeps the critical records and passes every record on.
void recordCriticals(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg)
        g_criticalRecords.append(message);
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

} // namespace

TEST_F(EngineTest, ReadTimesAreClampedAndOnlyMembersMayRecordThem)
{
    addUser(1);
    addUser(2);
    addPublicRoom(10, {1, 2});
    addPublicRoom(20, {2});
    addTextMessage(1, 2, 10);
    addTextMessage(2, 2, 10);
    addTextMessage(3, 2, 20);
    test_support::LogCapture log;

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // A client's wrong ids are no fault of the server's: nothing critical.
    g_criticalRecords.clear();
    g_previousHandler = qInstallMessageHandler(recordCriticals);
    // Message 1 gets a time an hour in the future and message 2 a negative time. Message 3 lies in
    // room 20, which user 1 is not in, and message 4 does not exist.
    m_engine->textMessageEngine()->setReadTimestamp(1, {{1, before + 3600000}, {2, -5}, {3, 10}, {4, 10}});
    // Restored at once, so that only this call's records are checked.
    qInstallMessageHandler(g_previousHandler);
    EXPECT_TRUE(g_criticalRecords.isEmpty()) << g_criticalRecords.join(u'\n').toStdString();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(takeEvents(), QStringList({"TextMessagesUpdatedEngineEvent {1,2} {1,2}"}));
    const TextMessage future = m_engine->textMessageEngine()->getTextMessageByTextMessageId(1);
    // The future time is clamped to the current time, so it falls between the two clock readings.
    EXPECT_GE(future.properties().m_textMessageReadTimestamps.value(1), before);
    EXPECT_LE(future.properties().m_textMessageReadTimestamps.value(1), after);
    // The negative time is stored as 0.
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageByTextMessageId(2).properties().m_textMessageReadTimestamps.value(1, -1), 0);
    // Nothing is recorded on message 3. Both skipped ids are only logged, not reported as
    // critical.
    EXPECT_TRUE(m_engine->textMessageEngine()->getTextMessageByTextMessageId(3).properties().m_textMessageReadTimestamps.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("TextMessage not found by textMessageId=4.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot set read timestamp because the reader is not related")));

    // Repeating the unrelated message changes nothing and emits no event.
    m_engine->textMessageEngine()->setReadTimestamp(1, {{3, 10}});
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(EngineTest, MarkingAsReadRecordsLocalItemsOfAtMostOneHundredMessages)
{
    QList<int> itemSizes;
    // Collects how many read times each newly created local data item carries.
    QObject::connect(m_engine, &Engine::engineEvent, m_engine, [&](const EngineEvent& event) {
        if (event.type() == EngineEvent::Type::LocalDataItemCreated)
            itemSizes << static_cast<const LocalDataItemCreatedEngineEvent&>(event)
                             .localDataItem()
                             .dataAsTextMessagesReadTimestamps()
                             .size();
    });
    addUser(1);
    QList<qint64> ids;
    for (qint64 id = 1; id <= 250; ++id)
        ids << id;
    // The 250 ids of user 1 are recorded in chunks of at most 100, giving 100, 100 and 50. None of
    // these ids are stored messages.
    m_engine->textMessageEngine()->markTextMessagesAsRead(ids, 1);
    EXPECT_EQ(itemSizes, QList<int>({100, 100, 50}));
    EXPECT_EQ(takeEvents().last(), QStringLiteral("TextMessagesMarkedAsReadEngineEvent[]"));
    // With 2 as the last argument, two of the three items are returned.
    EXPECT_EQ(m_engine->localDataItemEngine()->getLocalDataItemsByDataType(
                  LocalDataItemDataType::TextMessagesReadTimestamps, 2).size(), 2);

    itemSizes.clear();
    // An empty list creates no item but still emits the marked-as-read event.
    m_engine->textMessageEngine()->markTextMessagesAsRead({}, 1);
    EXPECT_TRUE(itemSizes.isEmpty());
    EXPECT_EQ(takeEvents(), QStringList({"TextMessagesMarkedAsReadEngineEvent[]"}));

    // Room by room: only unread messages get the current time.
    addUser(2);
    addPublicRoom(10, {1, 2});
    addTextMessage(1, 2, 10);
    addTextMessage(2, 2, 10);
    // Message 1 already has read time 7 for user 1.
    m_engine->textMessageEngine()->setReadTimestamp(1, {{1, 7}});
    takeEvents();
    itemSizes.clear();
    m_engine->textMessageEngine()->markAllTextMessagesOfRoomAsRead(10, 1);
    // Only message 2, still unread, goes into the single new item, while message 1 keeps its 7.
    EXPECT_EQ(itemSizes, QList<int>({1}));
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageByTextMessageId(1).properties().m_textMessageReadTimestamps.value(1), 7);
}

TEST_F(EngineTest, UserNameValidatorAddsTheTakenNameRule)
{
    addUser(1);
    // The validator is given the engine so that it can check for names already taken.
    TalmexUserNameInputValidator validator(m_engine, nullptr);
    const InputValidationResult taken = validator.validate(QStringLiteral("user1"));
    EXPECT_FALSE(taken.isValid());
    // The rejection carries the message, a red colour and the input text.
    EXPECT_EQ(taken.message(), QStringLiteral("The \"user1\" username is already taken"));
    EXPECT_EQ(taken.color(), QStringLiteral("#ff0000"));
    EXPECT_EQ(taken.text(), QStringLiteral("user1"));
    // The taken-name check matches case, so User1 differs from user1.
    EXPECT_TRUE(validator.validate(QStringLiteral("User1")).isValid());
    // An empty name, 129 characters and a name with a space each break the length or
    // printable-ASCII rule. They fail without the taken-name message.
    for (const QString& bad : {QString(), QString(129, QLatin1Char('a')), QStringLiteral("a b")}) {
        const InputValidationResult result = validator.validate(bad);
        EXPECT_FALSE(result.isValid()) << bad.toStdString();
        EXPECT_FALSE(result.message().contains(QStringLiteral("already taken")));
    }
    EXPECT_EQ(validator.requirementsText(),
              QStringLiteral("Username must be unique, from 1 to 128 characters long and contain ASCII printable "
                             "characters only."));
}
