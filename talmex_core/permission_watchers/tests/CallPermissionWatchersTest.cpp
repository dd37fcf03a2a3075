/*
 * Tests of the call and intercom watchers and of the intercom summary filter against the fixture
 * database. Each case names a requester, a watcher built for a room and the expected answer. An
 * optional lambda changes the database before the case is checked, and expectCases runs the whole
 * list.
 */
#include "PermissionFixture.h"

#include "intercom/UserIntercomSummary.h"
#include "permission_watchers/CallPermissionWatchers.h"
#include "permission_watchers/IntercomPermissionFilter.h"

#include <gtest/gtest.h>

TEST(CallPermissionWatchersTest, CanCall)
{
    using namespace fixture;
    using W = CanCallPermissionWatcher;
    // CanCall needs membership, a known room and the intercom right. The last two cases show that
    // the outcome also depends on the room type.
    expectCases({
        {"a member of a public room", kMember, watcherOf<W>(kPublicRoom), granted()},
        {"a member of a private room", kMember, watcherOf<W>(kPrivateRoom), granted()},
        {"not a member", kOutsider, watcherOf<W>(kPublicRoom), denied()},
        {"unknown room", kMember, watcherOf<W>(kMissing), denied()},
        {"intercom denied for the caller", kMember, watcherOf<W>(kPublicRoom), denied(),
         [](FixtureDatabase& db) {
             db.setBasicPublicRoomRight(&RoomPermissions::m_canUseIntercom, PermissionState::Denied);
         }},
        {"public room: only the caller counts", kAdmin, watcherOf<W>(kPublicRoom), granted(),
         [](FixtureDatabase& db) {
             // With the basic talk right denied, an admin calling in a public room is still
             // granted; only the caller's own rights are checked there.
             db.setBasicPublicRoomRight(&RoomPermissions::m_canIntercomTalk, PermissionState::Denied);
         }},
        {"private room: the callee may not talk", kAdmin, watcherOf<W>(kPrivateRoom), denied(),
         [](FixtureDatabase& db) {
             // The admin joins the private room as its other party, so denying that room's basic
             // talk right then denies the call.
             db.addMember(kAdmin, kPrivateRoom);
             db.setBasicPrivateRoomRight(&RoomPermissions::m_canIntercomTalk, PermissionState::Denied);
         }},
    });
}

TEST(CallPermissionWatchersTest, OneRoomRightEach)
{
    using namespace fixture;
    // Pairs each watcher with the one room right it reflects.
    struct Right {
        const char* what;
        WatcherFactory watcher;
        RoomPermissions::Field right;
    };
    const Right rights[] = {
        {"share screen", watcherOf<ShareScreenPermissionWatcher>(kPublicRoom), &RoomPermissions::m_canShareScreen},
        {"nudge", watcherOf<CanSendNudgePermissionWatcher>(kPublicRoom), &RoomPermissions::m_canSendNudge},
        {"listen", watcherOf<IntercomListenPermissionWatcher>(kPublicRoom), &RoomPermissions::m_canIntercomListen},
        {"talk", watcherOf<IntercomTalkPermissionWatcher>(kPublicRoom), &RoomPermissions::m_canIntercomTalk},
        {"watch video", watcherOf<IntercomWatchVideoPermissionWatcher>(kPublicRoom),
         &RoomPermissions::m_canIntercomWatchVideo},
        {"stream video", watcherOf<IntercomStreamVideoPermissionWatcher>(kPublicRoom),
         &RoomPermissions::m_canIntercomStreamVideo},
    };
    for (const Right& r : rights) {
        // Labels any failure inside the loop with the right being tested.
        SCOPED_TRACE(r.what);
        // Copied into a local so the case lambdas can capture the field pointer by value.
        const auto right = r.right;
        // The last case denies the right on the room itself. The moderator is still granted,
        // because for him only the basic right counts.
        expectCases({
            {"a member", kMember, r.watcher, granted()},
            {"not a member", kOutsider, r.watcher, denied()},
            {"right denied", kMember, r.watcher, denied(),
             [right](FixtureDatabase& db) { db.setBasicPublicRoomRight(right, PermissionState::Denied); }},
            {"a moderator: the basic right alone", kModerator, r.watcher, granted(),
             [right](FixtureDatabase& db) { db.setRoomRight(kPublicRoom, right, PermissionState::Denied); }},
        });
    }
}

namespace {

// Wraps each room list in IntercomPeers, so expected and actual summaries are built the same way.
UserIntercomSummary intercomSummary(qint64 userId, const QList<qint64>& listen, const QList<qint64>& talk,
                                    const QList<qint64>& watchVideo, const QList<qint64>& streamVideo)
{
    return UserIntercomSummary(userId, IntercomPeers(listen), IntercomPeers(talk), IntercomPeers(watchVideo),
                               IntercomPeers(streamVideo));
}

} // namespace

TEST(IntercomPermissionFilterTest, KeepsTheRoomsOfEachGrantedRight)
{
    using namespace fixture;
    FixtureDatabase db;
    Engine* engine = db.engine();

    // An empty summary, and one whose lists are all empty, come back unchanged.
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, UserIntercomSummary()), UserIntercomSummary());
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, intercomSummary(kMember, {}, {}, {}, {})),
              intercomSummary(kMember, {}, {}, {}, {}));

    // Sorted, without repeats; rooms the user is not in and unknown rooms dropped.
    const QList<qint64> rooms{kPublicRoom, kPrivateRoom, kPublicRoom, kOpenRoom, kMissing};
    const QList<qint64> kept{kPublicRoom, kPrivateRoom};
    // The same ids go into every list, so each right is judged on its own.
    const UserIntercomSummary all = intercomSummary(kMember, rooms, rooms, rooms, rooms);
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, all), intercomSummary(kMember, kept, kept, kept, kept));

    // One right of the private room denied: the room stays in the other lists.
    db.setBasicPrivateRoomRight(&RoomPermissions::m_canIntercomWatchVideo, PermissionState::Denied);
    const UserIntercomSummary filtered = filterUserIntercomSummaryByPermissions(engine, all);
    // Only the watch-video list loses kPrivateRoom.
    EXPECT_EQ(filtered, intercomSummary(kMember, kept, kept, {kPublicRoom}, kept));
    // Filtering is idempotent: a filtered summary filters to itself.
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, filtered), filtered);

    // The intercom denied: none of the room's ids survives; a dropped room
    // does not come back by filtering again once the right returns.
    db.setBasicPublicRoomRight(&RoomPermissions::m_canUseIntercom, PermissionState::Denied);
    const UserIntercomSummary withoutPublic = filterUserIntercomSummaryByPermissions(engine, filtered);
    // Watch video already lacked kPrivateRoom, so removing kPublicRoom leaves that list empty.
    EXPECT_EQ(withoutPublic, intercomSummary(kMember, {kPrivateRoom}, {kPrivateRoom}, {}, {kPrivateRoom}));
    db.setBasicPublicRoomRight(&RoomPermissions::m_canUseIntercom, PermissionState::Granted);
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, withoutPublic), withoutPublic);

    // An active administrator keeps every room he belongs to, whatever the
    // basic rights say, and no other.
    db.addMember(kAdmin, kPrivateRoom);
    // kAdmin was added to kPrivateRoom just above. kOpenRoom drops out, and the repeated
    // kPrivateRoom appears once, giving the same list as kept.
    const QList<qint64> adminRooms{kPrivateRoom, kPublicRoom, kPrivateRoom, kOpenRoom};
    EXPECT_EQ(filterUserIntercomSummaryByPermissions(engine, intercomSummary(kAdmin, {}, {}, adminRooms, {})),
              intercomSummary(kAdmin, {}, {}, kept, {}));
}
