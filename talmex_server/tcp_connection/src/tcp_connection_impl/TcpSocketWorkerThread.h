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
    ~TcpSocketWorkerThread() override;

    // An object that lives on this thread: the context of calls queued to
    // it and the parent of objects that must not outlive its loop (sockets
    // still being accepted), which are deleted when the loop ends.
    QObject* context() const { return m_context; }

protected:
    void run() override;

private:
    QObject* m_context;
};

// The process-wide socket-worker threads, as many as the machine has
// processors, made and started on first use and stopped when the
// application object is destroyed.
class TcpSocketWorkerThreadList {
public:
    static TcpSocketWorkerThreadList* instance();
    // Threads of the same kind and number for sockets still in their TLS
    // handshake: a thread's event loop polls every socket it holds on each
    // wake-up, so handshakes kept apart from the many idle connections stay
    // cheap.
    static TcpSocketWorkerThreadList* handshakeInstance();
    ~TcpSocketWorkerThreadList();

    // Quits every thread, after what is queued to it, and waits for it.
    void stop();

    // One thread drawn at random; nullptr once the list is stopped.
    TcpSocketWorkerThread* randomThread() const;
    const QList<TcpSocketWorkerThread*>& threads() const { return m_threads; }

private:
    // The routine stops the list when the application object goes.
    explicit TcpSocketWorkerThreadList(void (*stopRoutine)());
    QList<TcpSocketWorkerThread*> m_threads;
};

} // namespace tcp_connection_impl
