// Asks the UDP relay to bind the port given as the first argument and runs
// the application's event loop; prints the loop's result and returns it.
// The test holds the port so that the bind fails.

#include "UdpDatagramProcessor.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    bool ok = false;
    const quint16 port = QString::fromLocal8Bit(argv[1]).toUShort(&ok);
    if (!ok)
        return 2;
    auto* processor = new UdpDatagramProcessor(&app);
    processor->restartUdpListener(port);
    // A bind that succeeds leaves the loop running: 3 tells the test so.
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(3); });
    const int result = QCoreApplication::exec();
    delete processor;
    std::printf("exit code %d\n", result);
    return result;
}
