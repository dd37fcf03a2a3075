#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test runs with an application object, so tests can pump the event
// loop, use timers and queued connections.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
