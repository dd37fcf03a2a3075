#pragma once

#include <QList>
#include <QThread>

namespace tcp_connection_impl {

// One socket-worker thread: its event loop runs inside the execution
// monitor, so what escapes it is reported.
class TcpSocketWorkerThread : public QThread {
    Q_OBJECT
public:
    TcpSocketWorkerThread();

protected:
    void run() override;
};

// The process-wide socket-worker threads, as many as the machine has
// processors, made and started on first use and stopped when the
// application object is destroyed.
class TcpSocketWorkerThreadList {
public:
    static TcpSocketWorkerThreadList* instance();
    ~TcpSocketWorkerThreadList();

    // Quits every thread, after what is queued to it, and waits for it.
    void stop();

    // One thread drawn at random.
    QThread* randomThread() const;
    const QList<TcpSocketWorkerThread*>& threads() const { return m_threads; }

private:
    TcpSocketWorkerThreadList();
    QList<TcpSocketWorkerThread*> m_threads;
};

} // namespace tcp_connection_impl
