#include "SamplingWorker.h"

#include "ExecutionMonitor.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

namespace system_info_kit_impl {

namespace {

constexpr int kSampleIntervalMs = 1000;
// Granularity of the sleep between samples, so that a stop request is seen
// quickly.
constexpr int kSleepStepMs = 20;
constexpr int kStopWaitMs = 2000;
constexpr int kAfterTerminateWaitMs = 100;

} // namespace

SamplingWorker::SamplingWorker(QObject* parent)
    : QThread(parent)
{
}

void SamplingWorker::checkState()
{
    const bool receivers = hasReceivers();
    if (receivers && !isRunning()) {
        start(QThread::LowestPriority);
    } else if (!receivers && isRunning()) {
        stop();
        stoppedForLackOfReceivers();
    }
}

void SamplingWorker::scheduleStateCheck()
{
    QTimer::singleShot(0, Qt::PreciseTimer, this, &SamplingWorker::checkState);
}

void SamplingWorker::stop()
{
    requestInterruption();
    if (wait(kStopWaitMs)) {
        return;
    }
    qCritical() << "Can't normally exit thread. Terminating...";
    // Forced termination (pthread_cancel) may leave locks of the C library
    // held; the loop and the directory walk check the interruption request
    // between steps instead, so a late thread is given more time.
    if (!wait(kAfterTerminateWaitMs)) {
        wait();
    }
}

void SamplingWorker::run()
{
    ExecutionMonitor::execute([this] {
        while (!isInterruptionRequested()) {
            sampleAndEmit();
            QElapsedTimer slept;
            slept.start();
            while (!isInterruptionRequested() && slept.elapsed() < kSampleIntervalMs) {
                QThread::msleep(qMin<qint64>(kSleepStepMs, kSampleIntervalMs - slept.elapsed()));
            }
        }
    });
}

} // namespace system_info_kit_impl
