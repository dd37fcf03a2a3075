#include "tcp_connection_impl/TcpSocketWorkerThread.h"

#include "ExecutionMonitor.h"
#include "prime/StringUtil.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <openssl/crypto.h>

namespace tcp_connection_impl {

namespace {

void stopSocketWorkerThreads()
{
    TcpSocketWorkerThreadList::instance()->stop();
}

void stopHandshakeThreads()
{
    TcpSocketWorkerThreadList::handshakeInstance()->stop();
}

} // namespace

TcpSocketWorkerThread::TcpSocketWorkerThread()
    : m_context(new QObject())
{
    m_context->moveToThread(this);
    setObjectName(StringUtil::shortClassNameFromFullMethodName(QString::fromLatin1(Q_FUNC_INFO))
                  + QStringLiteral("-") + QString::number(quintptr(this), 16));
}

TcpSocketWorkerThread::~TcpSocketWorkerThread()
{
    delete m_context;
}

void TcpSocketWorkerThread::run()
{
    ExecutionMonitor::execute([this] { QThread::run(); });
    // The loop quits without running what is still queued, among it the
    // deletion of workers whose connections went just before the end.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Sockets still being accepted on this thread go with it.
    qDeleteAll(m_context->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The TLS library would free this thread's state only after the thread
    // is reported finished; a process that ends right after waiting for it
    // would see that state as lost.
    OPENSSL_thread_stop();
}

TcpSocketWorkerThreadList* TcpSocketWorkerThreadList::instance()
{
    static TcpSocketWorkerThreadList list(&stopSocketWorkerThreads);
    return &list;
}

TcpSocketWorkerThreadList* TcpSocketWorkerThreadList::handshakeInstance()
{
    static TcpSocketWorkerThreadList list(&stopHandshakeThreads);
    return &list;
}

TcpSocketWorkerThreadList::TcpSocketWorkerThreadList(void (*stopRoutine)())
{
    const int count = std::max(1, QThread::idealThreadCount());
    m_threads.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* thread = new TcpSocketWorkerThread();
        thread->start(QThread::InheritPriority);
        m_threads.append(thread);
    }
    // Events reach no object once the application object is gone: the
    // threads stop with it, not later with the static objects, so that the
    // last workers are still deleted.
    qAddPostRoutine(stopRoutine);
}

TcpSocketWorkerThreadList::~TcpSocketWorkerThreadList()
{
    stop();
}

void TcpSocketWorkerThreadList::stop()
{
    for (TcpSocketWorkerThread* thread : std::as_const(m_threads)) {
        thread->quit();
        thread->wait();
        delete thread;
    }
    m_threads.clear();
}

TcpSocketWorkerThread* TcpSocketWorkerThreadList::randomThread() const
{
    if (m_threads.isEmpty())
        return nullptr;
    return m_threads.at(int(QRandomGenerator::global()->bounded(qint64(m_threads.size()))));
}

} // namespace tcp_connection_impl
