#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Engine;
class QTimer;

// A write made outside any request's pass (a verdict reached in the
// background, a deferred deletion), which nobody is there to repeat: it runs
// now, and again while it throws or its pass is not committed (another
// process locking the database, a full disk), first kFirstRetryDelayMillis
// later and then twice as long each time, up to kMaxRetryDelayMillis. The
// write reads what it needs afresh on each run, so a run may find that
// nothing is left to do. Once its pass is committed, whenStored runs. The
// write goes with its context (nothing more runs then).
class RetriedWrite : public QObject {
public:
    static constexpr int kFirstRetryDelayMillis = 1000;
    static constexpr int kMaxRetryDelayMillis = 16000;

    static void start(Engine* engine, QObject* context, const QString& what, std::function<void()> write,
                      std::function<void()> whenStored = {});

private:
    RetriedWrite(Engine* engine, QObject* context, const QString& what, std::function<void()> write,
                 std::function<void()> whenStored);

    void run();
    void onOutcome(bool isCommitted);
    void retryLater();

    Engine* m_engine;
    QString m_what;
    std::function<void()> m_write;
    std::function<void()> m_whenStored;
    QTimer* m_retryTimer;
    int m_failureCount = 0;
};
