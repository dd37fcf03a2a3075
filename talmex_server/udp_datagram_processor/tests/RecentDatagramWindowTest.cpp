#include "impl/RecentDatagramWindow.h"

#include <gtest/gtest.h>

namespace {

using udp_datagram_processor_impl::RecentDatagramWindow;

// The window holds the last datagrams up to its capacity, the oldest going
// first; taking one it holds again changes nothing.
TEST(RecentDatagramWindowTest, HoldsTheLastDatagramsUpToItsCapacity)
{
    RecentDatagramWindow window(3);
    for (quint64 vector : {1, 2, 3, 2})
        window.insert(vector);
    EXPECT_TRUE(window.contains(1));
    EXPECT_TRUE(window.contains(2));
    EXPECT_TRUE(window.contains(3));
    window.insert(4);
    EXPECT_FALSE(window.contains(1));
    window.insert(5);
    window.insert(6);
    EXPECT_FALSE(window.contains(2));
    EXPECT_FALSE(window.contains(3));
    for (quint64 vector : {4, 5, 6})
        EXPECT_TRUE(window.contains(vector)) << vector;
}

} // namespace
