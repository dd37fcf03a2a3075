/*
 * Tests equality and printing of IntercomPeers, a list of room ids, and of UserIntercomSummary,
 * which holds one user's four peer lists for receiving and streaming audio and camera.
 */
#include "intercom/UserIntercomSummary.h"

#include <gtest/gtest.h>

namespace {

TEST(IntercomPeers, EqualityAndText)
{
    EXPECT_EQ(IntercomPeers({1, 2}), IntercomPeers({1, 2}));
    // Order matters: {1, 2} and {2, 1} compare unequal.
    EXPECT_FALSE(IntercomPeers({1, 2}) == IntercomPeers({2, 1}));
    EXPECT_EQ(IntercomPeers({3, 10}).toString(), "IntercomPeers[m_roomIds={3,10}]");
    EXPECT_EQ(IntercomPeers().toString(), "IntercomPeers[m_roomIds={}]");
}

TEST(UserIntercomSummary, EqualityAndText)
{
    const UserIntercomSummary summary(7, IntercomPeers({1}), IntercomPeers(), IntercomPeers({2, 3}), IntercomPeers());
    EXPECT_EQ(summary.toString(),
              "UserIntercomSummary[m_userId=7, m_peersToReceiveAudioFrom=IntercomPeers[m_roomIds={1}], "
              "m_peersToStreamAudioTo=IntercomPeers[m_roomIds={}], "
              "m_peersToReceiveCameraFrom=IntercomPeers[m_roomIds={2,3}], "
              "m_peersToStreamCameraTo=IntercomPeers[m_roomIds={}]]");
    EXPECT_EQ(UserIntercomSummary().toString(), "UserIntercomSummary[Null]");

    EXPECT_TRUE(summary == summary);
    // Peer order inside a single list also makes two summaries unequal.
    EXPECT_TRUE(summary != UserIntercomSummary(7, IntercomPeers({1}), IntercomPeers(), IntercomPeers({3, 2}),
                                               IntercomPeers()));
    // A default summary is null and differs from one built explicitly with user 0 and empty lists,
    // so equality tells the two apart.
    EXPECT_TRUE(UserIntercomSummary() != UserIntercomSummary(0, {}, {}, {}, {}));
}

} // namespace
