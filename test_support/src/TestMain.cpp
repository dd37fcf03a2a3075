#include <QCoreApplication>
#include <QNetworkProxy>
#include <gtest/gtest.h>

// Every test runs with an application object, so tests can pump the event
// loop, use timers and queued connections.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    QCoreApplication app(argc, argv);
    // Tests talk to peers on the loopback only. Looking up the system's
    // proxy would start a thread of Qt's own that ends only at exit, while
    // the leak checker stops every thread to scan them, which can crash it.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    return RUN_ALL_TESTS();
}
