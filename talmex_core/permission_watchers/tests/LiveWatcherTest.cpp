/*
 * Tests how a live watcher follows engine events. It recomputes on each event and emits changed
 * only when its answer differs, the reason included. It survives being deleted during an emission.
 * The pinned/archived/muted watcher reacts only to membership updates of its own room.
 */
#include "PermissionFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/UserEngine.h"
#include "engine_events/EngineEvent.h"
#include "permission_watchers/CallPermissionWatchers.h"
#include "permission_watchers/RoomPermissionWatchers.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QPointer>

#include <TestUtil.h>

#include <gtest/gtest.h>

namespace {

void addOutsiderUser(Engine* engine, qint64 userId)
{
    // Creates an active non-admin user who belongs to no room: a database change that emits an
    // engine event without affecting any answer here.
    engine->userEngine()->createUser(User(userId, QStringLiteral("extra%1").arg(userId), QString(),
                                          UserStatus::Active, false, UserProperties(), 1, 1));
}

} // namespace

TEST(LiveWatcherTest, RecomputesOnEngineEventsAndSignalsOnlyChanges)
{
    using namespace fixture;
    FixtureDatabase db;
    QObject owner;
    // Owned by owner, which deletes it at the end of the test. The constructor has already
    // computed the answer.
    auto* watcher = new CanSendNudgePermissionWatcher(kPublicRoom, kMember, db.engine(), &owner);
    int changes = 0;
    QObject::connect(watcher, &PermissionWatcher::changed, [&] { ++changes; });
    EXPECT_EQ(watcher->permission(), granted());

    addOutsiderUser(db.engine(), 50); // an unrelated change: same answer, no signal
    EXPECT_EQ(changes, 0);

    // The first change of answer emits changed exactly once.
    db.setBasicPublicRoomRight(&RoomPermissions::m_canSendNudge, PermissionState::Denied);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher->permission(), denied());

    // Another unrelated event, then a personal grant; the answer stays denied through both.
    addOutsiderUser(db.engine(), 51);
    db.setPersonalRoomRight(kMember, kPublicRoom, &RoomPermissions::m_canSendNudge, PermissionState::Granted);
    EXPECT_EQ(changes, 1); // a personal grant does not lift a basic denial

    db.setBasicPublicRoomRight(&RoomPermissions::m_canSendNudge, PermissionState::Granted);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(watcher->permission(), granted());

    // The clone computes for itself and follows events on its own.
    std::unique_ptr<PermissionWatcher> copy(watcher->clone(nullptr));
    // The clone has no parent and is owned by the unique_ptr; it answers at once.
    EXPECT_EQ(copy->permission(), granted());
    db.removeMember(kMember, kPublicRoom);
    EXPECT_EQ(copy->permission(), denied());
    // changes counts only the original's signal, so 3 shows that the original recomputed on the
    // same event.
    EXPECT_EQ(changes, 3);
}

TEST(LiveWatcherTest, ChangedReasonAloneSignalsOnce)
{
    using namespace fixture;
    FixtureDatabase db;
    // A plain member of the public room is denied because he is not a moderator.
    DeleteRoomPermissionWatcher watcher(kPublicRoom, kMember, db.engine(), nullptr);
    int changes = 0;
    QObject::connect(&watcher, &PermissionWatcher::changed, [&] { ++changes; });
    EXPECT_EQ(watcher.permission(), denied("Moderator or admin rights required"));
    db.removeMember(kMember, kPublicRoom);
    // Still denied, but now with the membership-missing reason from an earlier step. A change of
    // reason alone is enough to signal.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher.permission(), denied(EngineUtil::userToRoomRelationNotFoundText(kMember, kPublicRoom)));
}

TEST(LiveWatcherTest, DeletedWhileEventsStillArrive)
{
    using namespace fixture;
    FixtureDatabase db;
    Engine* engine = db.engine();

    // Deleted by a consumer that receives the same event earlier: the
    // watcher's own slot must not run any more in that emission.
    QPointer<PermissionWatcher> firstGuard;
    auto* deleter = new QObject;
    // Connected before the watcher exists, so this slot runs first in every emission. Once it has
    // deleted the watcher the guard reads null, and deleting null does nothing on later events.
    QObject::connect(engine, &Engine::engineEvent, deleter, [&] { delete firstGuard.data(); });
    firstGuard = new ReadRoomContentPermissionWatcher(kPublicRoom, kMember, engine, nullptr);

    // Deleted by its own change signal, inside its recomputation.
    auto* second = new CanSendNudgePermissionWatcher(kPublicRoom, kMember, engine, nullptr);
    QPointer<PermissionWatcher> secondGuard(second);
    // second is also the context object, so the connection goes away with it.
    QObject::connect(second, &PermissionWatcher::changed, second, [second] { delete second; });

    // Scheduled for deletion while events go on arriving.
    auto* third = new CanSendNudgePermissionWatcher(kPublicRoom, kMember, engine, nullptr);
    QPointer<PermissionWatcher> thirdGuard(third);
    int thirdChanges = 0;
    QObject::connect(third, &PermissionWatcher::changed, [&] { ++thirdChanges; });
    // The deletion is only posted, so the watcher keeps receiving events until deferred deletes
    // are processed.
    third->deleteLater();

    db.setBasicPublicRoomRight(&RoomPermissions::m_canSendNudge, PermissionState::Denied);
    EXPECT_TRUE(firstGuard.isNull());
    EXPECT_TRUE(secondGuard.isNull());
    EXPECT_EQ(thirdChanges, 1);
    db.setBasicPublicRoomRight(&RoomPermissions::m_canSendNudge, PermissionState::Granted);
    EXPECT_EQ(thirdChanges, 2);
    // Runs the posted deletion now, since no event loop runs in this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thirdGuard.isNull());
    addOutsiderUser(engine, 50);
    // Once deleted, the third watcher counts no more changes.
    EXPECT_EQ(thirdChanges, 2);
    // deleter has no parent, so it is freed by hand.
    delete deleter;
}

TEST(LiveWatcherTest, PinnedArchivedMutedFollowsOnlyMembershipUpdatesOfItsRoom)
{
    using namespace fixture;
    FixtureDatabase db;
    test_support::LogCapture log;
    SetRoomPinnedOrArchivedOrMutedPermissionWatcher watcher(kPublicRoom, kMember, db.engine(), nullptr);
    int changes = 0;
    QObject::connect(&watcher, &PermissionWatcher::changed, [&] { ++changes; });

    db.removeMember(kMember, kPublicRoom); // a deletion is no update: not followed
    db.setModerator(kModerator, kOpenRoom, true); // an update in another room
    EXPECT_EQ(watcher.permission(), granted());
    // No membership-missing log line yet, so the rules did not run for either event.
    EXPECT_TRUE(log.messages().filter(QStringLiteral("UserToRoomRelation not found")).isEmpty());

    // A membership update in its own room makes it recompute. kMember's relation is gone, so the
    // rule denies and logs exactly once.
    db.setModerator(kMember2, kPublicRoom, true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher.permission(), denied());
    EXPECT_EQ(log.messages().filter(EngineUtil::userToRoomRelationNotFoundText(kMember, kPublicRoom)).size(), 1);
}
