#include "tcp_connection_impl/OutgoingMessageGate.h"

#include "tcp_connection_impl/TcpSocketWorker.h"

#include <QDebug>
#include <QMetaObject>

namespace tcp_connection_impl {

OutgoingMessageGate::OutgoingMessageGate(QObject* parent)
    : QObject(parent)
{
}

OutgoingMessageGate::~OutgoingMessageGate()
{
    // Shutdown: what still waits is handed over (the storage commits its open
    // transaction when it is destroyed, after the server), and the workers
    // whose connections are gone are deleted behind it.
    const QList<TcpSocketWorker*> workers = m_outboxes.keys();
    for (TcpSocketWorker* worker : workers) {
        Outbox& outbox = m_outboxes[worker];
        OutgoingMessageList messages = std::move(outbox.held);
        messages.append(std::move(outbox.pending));
        const bool isMarked = outbox.isHeldMarked || outbox.isPendingMarked;
        if (!messages.isEmpty() || isMarked)
            dispatch(worker, std::move(messages), isMarked);
        if (outbox.isWorkerReleased)
            worker->deleteLater();
    }
}

void OutgoingMessageGate::setUncommittedWritesProbe(std::function<bool()> hasUncommittedWrites)
{
    m_hasUncommittedWrites = std::move(hasUncommittedWrites);
}

void OutgoingMessageGate::setWriteFreeFailureProbe(std::function<bool()> isFailureWithoutWrites)
{
    m_isFailureWithoutWrites = std::move(isFailureWithoutWrites);
}

void OutgoingMessageGate::enqueue(TcpSocketWorker* worker, const OutgoingMessagePtr& message)
{
    Outbox& outbox = m_outboxes[worker];
    outbox.pending.append(message);
    if (!outbox.isInPass) {
        outbox.isInPass = true;
        m_inPass.push_back(worker);
    }
    armFlush();
}

void OutgoingMessageGate::enqueueHandOverMark(TcpSocketWorker* worker)
{
    Outbox& outbox = m_outboxes[worker];
    outbox.isPendingMarked = true;
    if (!outbox.isInPass) {
        outbox.isInPass = true;
        m_inPass.push_back(worker);
    }
    armFlush();
}

void OutgoingMessageGate::releaseWorker(TcpSocketWorker* worker)
{
    const auto it = m_outboxes.find(worker);
    if (it == m_outboxes.end()) {
        worker->deleteLater();
        return;
    }
    it->isWorkerReleased = true;
}

int OutgoingMessageGate::heldMessageCount() const
{
    int count = 0;
    for (const Outbox& outbox : m_outboxes)
        count += int(outbox.held.size());
    return count;
}

void OutgoingMessageGate::armFlush()
{
    if (m_isFlushArmed)
        return;
    m_isFlushArmed = true;
    // Posted: runs once the current event (and everything it sends) is done.
    QMetaObject::invokeMethod(this, &OutgoingMessageGate::flush, Qt::QueuedConnection);
}

void OutgoingMessageGate::flush()
{
    m_isFlushArmed = false;
    const bool mustHold = m_hasUncommittedWrites && m_hasUncommittedWrites();
    std::vector<TcpSocketWorker*> workers;
    workers.swap(m_inPass);
    for (TcpSocketWorker* worker : workers) {
        const auto it = m_outboxes.find(worker);
        if (it == m_outboxes.end())
            continue;
        Outbox& outbox = *it;
        outbox.isInPass = false;
        if (mustHold || !outbox.held.isEmpty() || outbox.isHeldMarked) {
            outbox.held.append(std::move(outbox.pending));
            outbox.pending.clear();
            outbox.isHeldMarked = outbox.isHeldMarked || outbox.isPendingMarked;
            outbox.isPendingMarked = false;
            continue;
        }
        dispatch(worker, std::move(outbox.pending), outbox.isPendingMarked);
        outbox.pending = OutgoingMessageList();
        outbox.isPendingMarked = false;
        dropIfIdle(worker, outbox);
    }
}

void OutgoingMessageGate::onWritesCommitted()
{
    for (auto it = m_outboxes.begin(); it != m_outboxes.end();) {
        Outbox& outbox = *it;
        if (!outbox.held.isEmpty() || outbox.isHeldMarked) {
            dispatch(it.key(), std::move(outbox.held), outbox.isHeldMarked);
            outbox.held = OutgoingMessageList();
            outbox.isHeldMarked = false;
        }
        if (outbox.pending.isEmpty() && !outbox.isInPass) {
            if (outbox.isWorkerReleased)
                it.key()->deleteLater();
            it = m_outboxes.erase(it);
        } else {
            ++it;
        }
    }
}

void OutgoingMessageGate::onWritesCommitFailed()
{
    // Messages still pending belong to the pass whose commit failed when
    // that commit came before the end of the pass (the commit timer and the
    // posted end-of-pass step are due together): they go too, unless that
    // pass had no uncommitted writes, when the end of the pass would have
    // sent them at once (it still does).
    const bool isPendingKept = m_isFailureWithoutWrites && m_isFailureWithoutWrites();
    for (auto it = m_outboxes.begin(); it != m_outboxes.end();) {
        Outbox& outbox = *it;
        if (outbox.held.isEmpty() && (outbox.pending.isEmpty() || isPendingKept)) {
            // A mark alone waits for no write: it goes with the next pass.
            ++it;
            continue;
        }
        TcpSocketWorker* worker = it.key();
        qCritical() << "The writes of the messages to a client were not committed: dropped"
                    << outbox.held.size() + outbox.pending.size() << "messages and closed the connection.";
        QMetaObject::invokeMethod(worker, &TcpSocketWorker::abort, Qt::QueuedConnection);
        if (outbox.isWorkerReleased)
            worker->deleteLater();
        if (outbox.isInPass)
            m_inPass.erase(std::find(m_inPass.begin(), m_inPass.end(), worker));
        it = m_outboxes.erase(it);
    }
}

void OutgoingMessageGate::dispatch(TcpSocketWorker* worker, OutgoingMessageList messages, bool isMarked)
{
    QMetaObject::invokeMethod(
        worker,
        [worker, messages = std::move(messages), isMarked] {
            if (!messages.isEmpty())
                worker->sendMessages(messages);
            if (isMarked)
                worker->onAnswersHandedOver();
        },
        Qt::QueuedConnection);
}

void OutgoingMessageGate::dropIfIdle(TcpSocketWorker* worker, Outbox& outbox)
{
    if (!outbox.held.isEmpty() || !outbox.pending.isEmpty() || outbox.isInPass || outbox.isHeldMarked
        || outbox.isPendingMarked)
        return;
    if (outbox.isWorkerReleased)
        worker->deleteLater();
    m_outboxes.remove(worker);
}

} // namespace tcp_connection_impl
