#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// Watches the event loop of the thread it lives in: it asks for a tick every
// 100 ms and logs "Freeze for N millis in <thread name>" when a tick comes
// more than 100 ms late. Time is measured on a monotonic clock.
class EventLoopFreezeLogger : public QObject {
public:
    explicit EventLoopFreezeLogger(QObject* parent = nullptr);

    void onService();

private:
    QElapsedTimer m_sinceLastTick;
    QTimer* m_timer = nullptr;
};
