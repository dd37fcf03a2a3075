// Intercom audio through the real server's UDP relay: rooms made with their
// members are heard at once, a session's audio stays with its client when
// copies of its datagrams come from elsewhere, an address gets at most one
// copy of each frame however many sessions name it, and a membership change
// reaches the relay as the change, not as every membership of the server.
#include "EndToEndFixture.h"
#include "PeakMemory.h"
#include "UdpTestClient.h"

#include "engine/RoomEngine.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include "ProcessStatus.h"

#include <sqlite3.h>

namespace talmex_server_app_test {

namespace {

constexpr qint64 kIntercomRoom = 1;
constexpr qint64 kLargeRoom = 2;
// Users and rooms put straight into the database, with ids far from the
// engine's.
constexpr int kBulkUsers = 2000;
constexpr qint64 kFirstBulkUserId = 1000;
constexpr int kFillerRooms = 1000;
constexpr qint64 kFirstFillerRoomId = 1000000;
constexpr int kFillerRoomsPerUser = 10;
constexpr int kLargeRoomBulkMembers = 1000;

// A logged-in session with the relay client that its key makes.
struct Talker {
    std::unique_ptr<BinaryProtocolClient> tcp;
    std::unique_ptr<UdpTestClient> udp;
};

class IntercomRelayEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        // Drawn from the engine, so that rooms made later get ids of their own.
        ASSERT_EQ(engine->roomEngine()->nextRoomId(), kIntercomRoom);
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        engine->roomEngine()->createRoom(
            Room(kIntercomRoom, RoomType::Public, QStringLiteral("Intercom"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kIntercomRoom, moderator),
                                   UserToRoomRelation(kBob, kIntercomRoom, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kCarol, kIntercomRoom, UserToRoomRelationProperties())}));
    }

    // A new session of the user that listens in and talks to the rooms.
    Talker talker(const char* name, qint64 userId, const FlatSet<qint64>& listenRoomIds,
                  const FlatSet<qint64>& talkRoomIds)
    {
        Talker t{newClient(), nullptr};
        const QString userName = QString::fromLatin1(name);
        const auto login = logIn(*t.tcp, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(login.isNull());
        const auto keyed = t.tcp->takeUntil(BinaryProtocolClient::ofType(csp::NetworkMessageType::UdpCryptKeyChangedEvent));
        EXPECT_FALSE(keyed.isEmpty());
        if (login.isNull() || keyed.isEmpty())
            return t;
        t.udp = std::make_unique<UdpTestClient>(userId, m_port, login->userSessionId(),
                                                keyed.last().staticCast<csp::UdpCryptKeyChangedEvent>()->udpCryptKey());
        setRooms(t, listenRoomIds, talkRoomIds);
        return t;
    }

    static void setRooms(Talker& t, const FlatSet<qint64>& listenRoomIds, const FlatSet<qint64>& talkRoomIds)
    {
        const auto summary = t.tcp->exchange<csp::SetUserIntercomSummaryResponse>(csp::SetUserIntercomSummaryRequest(
            csp::Request::nextRequestId(), listenRoomIds, talkRoomIds, FlatSet<qint64>(), FlatSet<qint64>()));
        ASSERT_FALSE(summary.isNull());
        EXPECT_EQ(summary->error(), csp::ResponseError());
    }

    // The listener makes its address known and the talker sends frames until
    // one arrives: the summaries reach the relay by another road than the
    // datagrams. Whether one did.
    static bool isHeard(Talker& from, UdpTestClient& listener)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            listener.sendMessage(UdpTestClient::addressAnnouncement());
            const QByteArray frame = "probe " + QByteArray::number(attempt);
            from.udp->sendFrame(frame);
            if (test_support::waitUntil([&] { return listener.frameTexts().contains(frame); }, 200))
                return true;
        }
        return false;
    }

    // Sends the frames and waits until the listener has the last one; the
    // other datagrams sent meanwhile have arrived by then too.
    static void sendAndWait(Talker& from, UdpTestClient& listener, const QList<QByteArray>& frames)
    {
        for (const QByteArray& frame : frames)
            from.udp->sendFrame(frame);
        EXPECT_TRUE(listener.waitForFrame(frames.constLast()));
    }

    static QList<QByteArray> numberedFrames(const QByteArray& prefix, int count, int size = 0)
    {
        QList<QByteArray> frames;
        for (int i = 0; i < count; ++i)
            frames.append(QByteArray(prefix + ' ' + QByteArray::number(i)).leftJustified(size, '.'));
        return frames;
    }

    static int countOf(const QList<QByteArray>& received, const QList<QByteArray>& frames)
    {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [&](const QByteArray& frame) { return received.contains(frame); }));
    }
};

// A server of 20,000 memberships besides a room of 1,002 members.
class IntercomMembershipEndToEndTest : public IntercomRelayEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        IntercomRelayEndToEndTest::prepareStorage(engine);
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        ASSERT_EQ(engine->roomEngine()->nextRoomId(), kLargeRoom);
        engine->roomEngine()->createRoom(
            Room(kLargeRoom, RoomType::Public, QStringLiteral("Large"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, kLargeRoom, moderator),
                                   UserToRoomRelation(kBob, kLargeRoom, UserToRoomRelationProperties())}));
    }

    // Users, rooms and memberships copied from carol, the intercom room and
    // bob's membership in it, in one transaction.
    void prepareDatabaseFile(const QString& path) override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray script =
            QStringLiteral(
                "BEGIN;"
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x + 1 < %1) "
                "INSERT INTO USER SELECT %2 + x, 'member' || x, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, "
                "1, 1 FROM USER, n WHERE USER_ID = %3;"
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x + 1 < %4) "
                "INSERT INTO ROOM SELECT %5 + x, ROOM_TYPE, 'filler' || x, PROPERTIES, 1, 1 FROM ROOM, n "
                "WHERE ROOM_ID = %6;"
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x + 1 < %1 * %7) "
                "INSERT INTO USER_TO_ROOM_RELATION SELECT %2 + x / %7, %5 + x % %4, PROPERTIES "
                "FROM USER_TO_ROOM_RELATION, n WHERE USER_ID = %3 AND ROOM_ID = %6;"
                "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x + 1 < %8) "
                "INSERT INTO USER_TO_ROOM_RELATION SELECT %2 + x, %9, PROPERTIES "
                "FROM USER_TO_ROOM_RELATION, n WHERE USER_ID = %3 AND ROOM_ID = %6;"
                "COMMIT;")
                .arg(bulkUsers())
                .arg(kFirstBulkUserId)
                .arg(kCarol)
                .arg(kFillerRooms)
                .arg(kFirstFillerRoomId)
                .arg(kIntercomRoom)
                .arg(fillerRoomsPerUser())
                .arg(largeRoomBulkMembers())
                .arg(kLargeRoom)
                .toUtf8();
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, script.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }

    virtual int bulkUsers() const { return kBulkUsers; }
    virtual int fillerRoomsPerUser() const { return kFillerRoomsPerUser; }
    virtual int largeRoomBulkMembers() const { return kLargeRoomBulkMembers; }
};

// A server of 20,000 users, each in one filler room and in the large room.
class IntercomWholeServerRoomEndToEndTest : public IntercomMembershipEndToEndTest {
protected:
    int bulkUsers() const override { return 20000; }
    int fillerRoomsPerUser() const override { return 1; }
    int largeRoomBulkMembers() const override { return 20000; }
};

} // namespace

// A room made with its members (here a clone of another) is known to the
// relay as soon as it exists: bob hears alice in it without any other
// membership changing first.
TEST_F(IntercomRelayEndToEndTest, ARoomMadeWithItsMembersIsHeardAtOnce)
{
    Talker alice = talker("alice", kAlice, {}, {});
    Talker bob = talker("bob", kBob, {}, {});
    ASSERT_TRUE(alice.udp && bob.udp);
    const auto cloned = alice.tcp->exchange<csp::ClonePublicRoomResponse>(
        csp::ClonePublicRoomRequest(csp::Request::nextRequestId(), kIntercomRoom, QStringLiteral("Clone")));
    ASSERT_FALSE(cloned.isNull());
    ASSERT_EQ(cloned->error(), csp::ResponseError());
    const qint64 clone = cloned->createdRoomId();
    ASSERT_NE(clone, kIntercomRoom);
    setRooms(alice, {}, {clone});
    setRooms(bob, {clone}, {});
    ASSERT_TRUE(isHeard(alice, *bob.udp));
    const QList<QByteArray> frames = numberedFrames("in the clone", 5);
    sendAndWait(alice, *bob.udp, frames);
    EXPECT_EQ(countOf(bob.udp->frameTexts(), frames), 5);
}

// Copies of carol's datagrams sent from another socket (which cannot read
// what it would get) neither take her audio away nor get any of it: a copy
// of a recent datagram is dropped, and one of an older datagram, which the
// relay no longer remembers, does not move her address alone. Her client
// moving to a new socket still takes her audio with it.
TEST_F(IntercomRelayEndToEndTest, CopiesOfASessionsDatagramsSentFromElsewhereDoNotMoveItsAudio)
{
    Talker bob = talker("bob", kBob, {kIntercomRoom}, {kIntercomRoom});
    Talker carol = talker("carol", kCarol, {kIntercomRoom}, {kIntercomRoom});
    ASSERT_TRUE(bob.udp && carol.udp);
    ASSERT_TRUE(isHeard(bob, *carol.udp));
    ASSERT_TRUE(isHeard(carol, *bob.udp));

    // An old datagram of carol's, then more of hers than the relay
    // remembers (paced by bob hearing them, so none is dropped on the way).
    const QByteArray old = carol.udp->frameDatagram("old");
    carol.udp->sendRaw(old);
    ASSERT_TRUE(bob.udp->waitForFrame("old"));
    for (int batch = 0; batch < 11; ++batch)
        sendAndWait(carol, *bob.udp, numberedFrames("batch " + QByteArray::number(batch), 100));
    const QByteArray recent = carol.udp->frameDatagram("recent");
    carol.udp->sendRaw(recent);
    ASSERT_TRUE(bob.udp->waitForFrame("recent"));

    UdpTestClient replayer(kCarol, m_port);
    for (int i = 0; i < 5; ++i)
        replayer.sendRaw(recent);
    replayer.sendRaw(old);
    const QList<QByteArray> frames = numberedFrames("after the copies", 10);
    sendAndWait(bob, *carol.udp, frames);
    EXPECT_EQ(countOf(carol.udp->frameTexts(), frames), 10);
    EXPECT_EQ(replayer.receivedDatagramCount(), 0);
    // The copy of the recent datagram was not relayed again; the old one,
    // no longer remembered, was.
    EXPECT_EQ(bob.udp->frameTexts().count("recent"), 1);

    // Carol's client on a new socket: its second datagram moves her audio.
    UdpTestClient moved(kCarol, m_port, carol.udp->userSessionId(), carol.udp->udpCryptKey());
    moved.sendFrame("moved 1");
    moved.sendFrame("moved 2");
    ASSERT_TRUE(bob.udp->waitForFrame("moved 2"));
    const QList<QByteArray> afterMove = numberedFrames("after the move", 10);
    sendAndWait(bob, moved, afterMove);
    EXPECT_EQ(countOf(moved.frameTexts(), afterMove), 10);
    EXPECT_EQ(countOf(carol.udp->frameTexts(), afterMove), 0);
    EXPECT_EQ(replayer.receivedDatagramCount(), 0);
}

// Alice has ten sessions listening in her room, and sends one datagram of
// each from one socket, as one can with a forged source: that address gets
// each of bob's frames once, not once per session, so it gets about what
// was sent to the relay, not ten times as much.
TEST_F(IntercomRelayEndToEndTest, AnAddressGetsEachFrameOnceHoweverManySessionsNameIt)
{
    constexpr int kSessions = 10;
    constexpr int kFrames = 50;
    Talker bob = talker("bob", kBob, {}, {kIntercomRoom});
    Talker carol = talker("carol", kCarol, {kIntercomRoom}, {});
    ASSERT_TRUE(bob.udp && carol.udp);
    std::vector<Talker> listeners;
    for (int i = 0; i < kSessions; ++i) {
        listeners.push_back(talker("alice", kAlice, {kIntercomRoom}, {}));
        ASSERT_TRUE(listeners.back().udp);
    }
    ASSERT_TRUE(isHeard(bob, *carol.udp));

    UdpTestClient victim(kAlice, m_port);
    qint64 sentBytes = 0;
    for (Talker& listener : listeners) {
        const QByteArray datagram = listener.udp->messageDatagram(UdpTestClient::addressAnnouncement());
        victim.sendRaw(datagram);
        sentBytes += datagram.size();
    }
    const QList<QByteArray> frames = numberedFrames("frame", kFrames, 160);
    for (const QByteArray& frame : frames)
        sentBytes += bob.udp->frameDatagram(frame).size();
    sendAndWait(bob, *carol.udp, frames);
    // What was sent to the victim has arrived by the time carol has all.
    EXPECT_TRUE(test_support::waitUntil([&] { return victim.receivedDatagramCount() >= kFrames; }, 2000));
    EXPECT_LE(victim.receivedDatagramCount(), kFrames);
    EXPECT_LE(victim.receivedByteCount(), 2 * sentBytes)
        << victim.receivedByteCount() << " bytes received against " << sentBytes << " sent";
}

// Alice deletes the room of 1,002 members: each membership that goes reaches
// the relay as that one change, not as a copy of the server's 20,000 others,
// and the relay still carries alice to bob in the room they keep.
TEST_F(IntercomMembershipEndToEndTest, DeletingALargeRoomCostsItsMembersNotTheServersMemberships)
{
    Talker alice = talker("alice", kAlice, {}, {kIntercomRoom});
    Talker bob = talker("bob", kBob, {kIntercomRoom}, {});
    ASSERT_TRUE(alice.udp && bob.udp);
    ASSERT_TRUE(isHeard(alice, *bob.udp));
    const qint64 pid = m_server.processId();
    const qint64 residentBefore = resetServerMemoryPeak();
    const double cpuBefore = test_support::processCpuSeconds(pid);
    const auto deleted = alice.tcp->exchange<csp::DeleteRoomResponse>(
        csp::DeleteRoomRequest(csp::Request::nextRequestId(), kLargeRoom), 120000);
    ASSERT_FALSE(deleted.isNull());
    EXPECT_EQ(deleted->error(), csp::ResponseError());
    const QList<QByteArray> frames = numberedFrames("after the deletion", 5);
    sendAndWait(alice, *bob.udp, frames);
    EXPECT_EQ(countOf(bob.udp->frameTexts(), frames), 5);
    // Copies of the whole membership queued to the relay, one per member,
    // held hundreds of MiB here and cost tens of seconds of CPU on the
    // sanitizer build (0.3 to 0.5 s now).
    const qint64 growthKib = serverStatusKib("VmHWM:") - residentBefore;
    const double cpuSeconds = test_support::processCpuSeconds(pid) - cpuBefore;
    EXPECT_LT(growthKib, 64 * 1024) << growthKib << " KiB";
    EXPECT_LT(cpuSeconds, 4.0);
    std::cerr << "deletion: +" << growthKib / 1024 << " MiB, " << cpuSeconds << " s of CPU" << std::endl;
}

// Alice clones the room of 1,002 members: each member goes into the index
// entries of its user and of the new room, not into one sorted list of the
// server's 20,000 memberships, and the relay knows the new room's members at
// once. The main thread's time for the clone is written out rather than
// bounded (on the sanitizer build: 0.73 s before, 0.14 s now).
TEST_F(IntercomMembershipEndToEndTest, CloningALargeRoomCostsItsMembersNotTheServersMemberships)
{
    Talker alice = talker("alice", kAlice, {}, {});
    Talker bob = talker("bob", kBob, {}, {});
    ASSERT_TRUE(alice.udp && bob.udp);
    const qint64 pid = m_server.processId();
    const double cpuBefore = test_support::mainThreadCpuSeconds(pid);
    const auto cloned = alice.tcp->exchange<csp::ClonePublicRoomResponse>(
        csp::ClonePublicRoomRequest(csp::Request::nextRequestId(), kLargeRoom, QStringLiteral("Clone")), 120000);
    ASSERT_FALSE(cloned.isNull());
    ASSERT_EQ(cloned->error(), csp::ResponseError());
    std::cerr << "clone: " << test_support::mainThreadCpuSeconds(pid) - cpuBefore << " s of main thread" << std::endl;
    setRooms(alice, {}, {cloned->createdRoomId()});
    setRooms(bob, {cloned->createdRoomId()}, {});
    EXPECT_TRUE(isHeard(alice, *bob.udp));
}

// Mallory sends datagrams of her own session from carol's address, as one
// can with a forged source: carol's session keeps the address and hears bob,
// and mallory's keeps her own. Two sessions of one user on two ports of one
// address both hear.
TEST_F(IntercomRelayEndToEndTest, AnotherUsersDatagramsFromASessionsAddressDoNotTakeItsAudio)
{
    Talker bob = talker("bob", kBob, {}, {kIntercomRoom});
    Talker carol = talker("carol", kCarol, {kIntercomRoom}, {});
    Talker mallory = talker("alice", kAlice, {kIntercomRoom}, {});
    ASSERT_TRUE(bob.udp && carol.udp && mallory.udp);
    ASSERT_TRUE(isHeard(bob, *carol.udp));
    ASSERT_TRUE(isHeard(bob, *mallory.udp));
    for (int i = 0; i < 5; ++i)
        carol.udp->sendRaw(mallory.udp->messageDatagram(UdpTestClient::addressAnnouncement()));
    const QList<QByteArray> frames = numberedFrames("after the forgery", 10);
    sendAndWait(bob, *mallory.udp, frames);
    EXPECT_TRUE(test_support::waitUntil([&] { return carol.udp->frameTexts().contains(frames.constLast()); }, 2000));
    EXPECT_EQ(countOf(carol.udp->frameTexts(), frames), 10);
    EXPECT_EQ(carol.udp->undecodableCount(), 0);
    EXPECT_EQ(countOf(mallory.udp->frameTexts(), frames), 10);

    Talker secondCarol = talker("carol", kCarol, {kIntercomRoom}, {});
    ASSERT_TRUE(secondCarol.udp);
    ASSERT_TRUE(isHeard(bob, *secondCarol.udp));
    const QList<QByteArray> toBoth = numberedFrames("to both", 10);
    sendAndWait(bob, *secondCarol.udp, toBoth);
    EXPECT_TRUE(test_support::waitUntil([&] { return carol.udp->frameTexts().contains(toBoth.constLast()); }, 2000));
    EXPECT_EQ(countOf(carol.udp->frameTexts(), toBoth), 10);
    EXPECT_EQ(countOf(secondCarol.udp->frameTexts(), toBoth), 10);
}

// Alice deletes a room of every user of the server: the deletion is
// answered, where the members' events, each naming every member, held the
// main thread until the clients were dropped for missed pings.
TEST_F(IntercomWholeServerRoomEndToEndTest, DeletingARoomOfEveryUserIsAnswered)
{
    Talker alice = talker("alice", kAlice, {}, {kIntercomRoom});
    Talker bob = talker("bob", kBob, {kIntercomRoom}, {});
    ASSERT_TRUE(alice.udp && bob.udp);
    ASSERT_TRUE(isHeard(alice, *bob.udp));
    const auto deleted = alice.tcp->exchange<csp::DeleteRoomResponse>(
        csp::DeleteRoomRequest(csp::Request::nextRequestId(), kLargeRoom), 60000);
    ASSERT_FALSE(deleted.isNull());
    EXPECT_EQ(deleted->error(), csp::ResponseError());
    const QList<QByteArray> frames = numberedFrames("after the deletion", 5);
    sendAndWait(alice, *bob.udp, frames);
    EXPECT_EQ(countOf(bob.udp->frameTexts(), frames), 5);
}

} // namespace talmex_server_app_test
