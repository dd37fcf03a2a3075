#pragma once

#include <QThread>

namespace system_info_kit_impl {

// A thread that takes one sample a second while somebody listens to it. It
// runs a plain loop (no event loop) under the execution monitor; the object
// itself lives on the thread that created it.
class SamplingWorker : public QThread {
    Q_OBJECT
public:
    // Starts the thread (lowest priority) when it has a receiver and is idle;
    // stops it when it has none and runs.
    void checkState();
    // checkState() on the next event-loop pass, once a monitor's connection
    // is really gone.
    void scheduleStateCheck();

protected:
    explicit SamplingWorker(QObject* parent);

    // Asks the loop to end and waits for it. Derived destructors call it,
    // while the derived part that samples still exists.
    void stop();
    // Whether the sleep or a long sample should end early.
    bool interrupted() const { return isInterruptionRequested(); }

    virtual void sampleAndEmit() = 0;
    virtual bool hasReceivers() const = 0;
    // Called by checkState() after it stopped the thread.
    virtual void stoppedForLackOfReceivers() {}

private:
    void run() override;
};

} // namespace system_info_kit_impl
