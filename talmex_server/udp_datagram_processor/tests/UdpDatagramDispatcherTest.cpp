/*
 * Tests how the dispatcher picks the recipients of a sender's audio from the pool's sessions and
 * the room membership it is given. A table of cases builds memberships and sessions, then compares
 * the recipients' names in the order findRecipients returns them. The cases show who is a
 * candidate: members of the sender's talk rooms who listen to any of those rooms. Candidates come
 * in ascending room order, then ascending member order, each only once, and the sender appears
 * only with echo on. Two smaller tests check that membership starts empty, is replaced whole, and
 * changes one room at a time.
 */
#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"
#include "impl/UdpDatagramDispatcher.h"
#include "room/UserToRoomRelationSet.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

using udp_datagram_processor_impl::UdpConnection;
using udp_datagram_processor_impl::UdpConnectionPool;
using udp_datagram_processor_impl::UdpDatagramDispatcher;

// One session of the case: a name (its id), its user, the rooms it talks
// and listens to, and its echo switch.
struct DispatchSession {
    // The name fills every byte of the 32-byte session id and 16-byte hash, and is read back to
    // spell out the recipients.
    char name;
    qint64 userId;
    QList<qint64> talkRoomIds;
    QList<qint64> listenRoomIds;
    bool isVoiceEchoEnabled = false;
};

struct DispatchCase {
    const char* what;
    // Room id to member user ids.
    QMap<qint64, QList<qint64>> members;
    QList<DispatchSession> sessions;
    char sender;
    // Recipients in the expected order.
    QByteArray expected;
};

QList<DispatchCase> dispatchCases()
{
    // Example for the ascending case: a talks to 20 and 10. Room 10 gives members 3 then 1, and
    // room 20 gives 2. Member 3 is c, who listens to 10; member 2 is b, who listens to 20; member
    // 1 is the sender without echo. So the result is cb.
    return {
        {"a sender that talks nowhere reaches no one", {{10, {1, 2}}}, {{'a', 1, {}, {10}}, {'b', 2, {}, {10}}}, 'a', ""},
        {"a talk room without members reaches no one", {{10, {1, 2}}}, {{'a', 1, {30}, {}}, {'b', 2, {}, {30}}}, 'a', ""},
        {"members that listen elsewhere hear nothing",
         {{10, {1, 2}}, {20, {2}}},
         {{'a', 1, {10}, {}}, {'b', 2, {}, {20}}},
         'a',
         ""},
        {"a listener that is no member is no candidate",
         {{10, {1}}},
         {{'a', 1, {10}, {}}, {'b', 2, {}, {10}}},
         'a',
         ""},
        {"rooms ascending, members ascending",
         {{10, {3, 1}}, {20, {2}}},
         {{'a', 1, {20, 10}, {}}, {'b', 2, {}, {20}}, {'c', 3, {}, {10}}},
         'a',
         "cb"},
        {"without echo the sender never hears itself",
         {{10, {1, 2}}},
         {{'a', 1, {10}, {10}}, {'b', 2, {}, {10}}},
         'a',
         "b"},
        {"with echo the sender hears itself like anyone",
         {{10, {1, 2}}},
         {{'a', 1, {10}, {10}, true}, {'b', 2, {}, {10}}},
         'a',
         "ab"},
        {"echo needs a common room with the sender's own listen rooms",
         {{10, {1, 2}}},
         {{'a', 1, {10}, {20}, true}, {'b', 2, {}, {10}}},
         'a',
         "b"},
        {"a member of several talk rooms that listens to all hears once",
         {{10, {1, 2}}, {20, {1, 2}}},
         {{'a', 1, {10, 20}, {}}, {'b', 2, {}, {10, 20}}},
         'a',
         "b"},
        {"the common room need not be a room of the listener's membership",
         {{10, {1, 2}}, {20, {1}}},
         {{'a', 1, {10, 20}, {}}, {'b', 2, {}, {20}}},
         'a',
         "b"},
        {"another session of the sender's user is an ordinary recipient",
         {{10, {1}}},
         {{'a', 1, {10}, {10}}, {'b', 1, {}, {10}}},
         'a',
         "b"},
        {"room lists given out of order and repeated still meet",
         {{10, {1, 2}}, {20, {1, 2}}, {30, {2}}},
         {{'a', 1, {30, 20, 10, 20}, {}}, {'b', 2, {}, {20, 5, 20}}},
         'a',
         "b"},
    };
}

QByteArray dispatchSessionId(char name)
{
    return QByteArray(32, name);
}

TEST(UdpDatagramDispatcherTest, FindsEveryListenerOfTheSendersRoomsOnce)
{
    for (const DispatchCase& c : dispatchCases()) {
        SCOPED_TRACE(c.what);
        UdpConnectionPool pool(nullptr);
        UdpDatagramDispatcher dispatcher(&pool, nullptr);
        QList<UserToRoomRelation> relations;
        // Each room's member list becomes one relation per user with default properties.
        for (auto room = c.members.cbegin(); room != c.members.cend(); ++room)
            for (const qint64 userId : room.value())
                relations.append(UserToRoomRelation(userId, room.key(), UserToRoomRelationProperties()));
        dispatcher.setUserToRoomRelations(UserToRoomRelationSet(relations));
        for (const DispatchSession& session : c.sessions) {
            pool.createUdpConnection(session.userId, dispatchSessionId(session.name), QByteArray(16, session.name));
            UdpConnection* connection = pool.findByUserSessionId(dispatchSessionId(session.name));
            // The summary takes the listen rooms before the talk rooms; the two other peer lists
            // stay empty.
            connection->setUserIntercomSummary(UserIntercomSummary(session.userId, IntercomPeers(session.listenRoomIds),
                                                                   IntercomPeers(session.talkRoomIds),
                                                                   IntercomPeers(), IntercomPeers()));
            connection->m_isVoiceEchoEnabled = session.isVoiceEchoEnabled;
        }
        QByteArray recipients;
        for (const UdpConnection* recipient :
             dispatcher.findRecipients(*pool.findByUserSessionId(dispatchSessionId(c.sender))))
            recipients.append(recipient->m_userSessionId.at(0));
        EXPECT_EQ(recipients, c.expected);
    }
}

// Session a of user 1 and session b of user 2, b listening in the rooms.
struct TwoSessionDispatch {
    // b's summary gets listen rooms only. Each test sets a's talk rooms itself, so whether b is
    // reached depends on membership alone.
    explicit TwoSessionDispatch(const QList<qint64>& listenRoomIdsOfB)
    {
        pool.createUdpConnection(1, dispatchSessionId('a'), QByteArray(16, 'a'));
        pool.createUdpConnection(2, dispatchSessionId('b'), QByteArray(16, 'b'));
        a = pool.findByUserSessionId(dispatchSessionId('a'));
        pool.findByUserSessionId(dispatchSessionId('b'))
            ->setUserIntercomSummary(UserIntercomSummary(2, IntercomPeers(listenRoomIdsOfB), {}, {}, {}));
    }

    UdpConnectionPool pool{nullptr};
    UdpDatagramDispatcher dispatcher{&pool, nullptr};
    UdpConnection* a = nullptr;
};

TEST(UdpDatagramDispatcherTest, MembershipIsEmptyUntilSetAndReplacedWhole)
{
    TwoSessionDispatch two({10});
    UdpDatagramDispatcher& dispatcher = two.dispatcher;
    UdpConnection* a = two.a;
    a->setUserIntercomSummary(UserIntercomSummary(1, {}, IntercomPeers({10}), {}, {}));
    // No relations are set yet, so room 10 has no members and b, though it listens there, is no
    // recipient.
    EXPECT_TRUE(dispatcher.findRecipients(*a).isEmpty());

    const UserToRoomRelationProperties properties;
    dispatcher.setUserToRoomRelations(
        UserToRoomRelationSet({UserToRoomRelation(1, 10, properties), UserToRoomRelation(2, 10, properties)}));
    EXPECT_EQ(dispatcher.findRecipients(*a).size(), 1);
    // The new set lacks user 2, so b is dropped: the set replaces the old membership rather than
    // adding to it.
    dispatcher.setUserToRoomRelations(UserToRoomRelationSet({UserToRoomRelation(1, 10, properties)}));
    EXPECT_TRUE(dispatcher.findRecipients(*a).isEmpty());
}

// Changes of one room: a member added or removed, a room's members set
// whole, a room gone; other rooms keep theirs.
TEST(UdpDatagramDispatcherTest, MembershipChangesTouchTheirRoomOnly)
{
    TwoSessionDispatch two({10, 20});
    UdpDatagramDispatcher& dispatcher = two.dispatcher;
    UdpConnection* a = two.a;
    // Points a's talk rooms at the one room and counts the recipients, which here can only be b.
    const auto recipientsIn = [&](qint64 roomId) {
        a->setUserIntercomSummary(UserIntercomSummary(1, {}, IntercomPeers({roomId}), {}, {}));
        return dispatcher.findRecipients(*a).size();
    };
    dispatcher.insertRoomMember(10, 2);
    dispatcher.setRoomMembers(20, {1, 2});
    // Room 10 holds only user 2, yet a reaches b, so the sender need not be a member of its own
    // talk room.
    EXPECT_EQ(recipientsIn(10), 1);
    EXPECT_EQ(recipientsIn(20), 1);
    dispatcher.removeRoomMember(10, 2);
    // Removing a member from room 30, which has none, leaves rooms 10 and 20 unchanged.
    dispatcher.removeRoomMember(30, 2);
    EXPECT_EQ(recipientsIn(10), 0);
    EXPECT_EQ(recipientsIn(20), 1);
    // Setting room 20's members to empty drops b; inserting user 2 again brings b back.
    dispatcher.setRoomMembers(20, {});
    EXPECT_EQ(recipientsIn(20), 0);
    dispatcher.insertRoomMember(20, 2);
    EXPECT_EQ(recipientsIn(20), 1);
}

} // namespace
