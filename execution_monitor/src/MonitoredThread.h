#pragma once

#include <QThread>

// A Qt thread whose event loop runs under the execution monitor.
class MonitoredThread : public QThread {
    Q_OBJECT
public:
    explicit MonitoredThread(QObject* parent = nullptr);

protected:
    void run() override;
};
