// Runs application objects one after another in one process; under each it
// hashes the file named by its first argument on the shared hashing thread
// and waits for a processor sample, then prints one line per round. The
// process-wide hashing and sampling workers are made afresh for a later
// application object once the clean-up of an earlier one has freed them.

#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"
#include "file_hash_calculator/FileHashCalculator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kRounds = 2;
constexpr int kRoundTimeLimitMs = 30000;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString filePath = QString::fromLocal8Bit(argv[1]);
    for (int round = 1; round <= kRounds; ++round) {
        QCoreApplication app(argc, argv);
        FileHashCalculator calculator(int(QCryptographicHash::Sha1), filePath, 0, -1);
        CpuUseInfoMonitor* monitor = CpuUseInfoMonitor::create(&app);
        bool hashed = false;
        bool sampled = false;
        const auto quitWhenDone = [&] {
            if (hashed && sampled)
                QCoreApplication::quit();
        };
        QObject::connect(&calculator, &FileHashCalculator::finished, &app, [&] {
            hashed = true;
            quitWhenDone();
        });
        QObject::connect(monitor, &CpuUseInfoMonitor::changed, &app, [&] {
            sampled = true;
            quitWhenDone();
        });
        QTimer::singleShot(kRoundTimeLimitMs, &app, [] { QCoreApplication::exit(1); });
        calculator.start();
        if (QCoreApplication::exec() != 0)
            return 1;
        std::printf("round %d: %s %s\n", round, calculator.result().toHex().constData(),
                    monitor->cpuUseInfo().isNull() ? "no sample" : "sampled");
        std::fflush(stdout);
    }
    return 0;
}
