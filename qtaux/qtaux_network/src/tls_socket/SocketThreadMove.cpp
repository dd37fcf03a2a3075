#include "tls_socket/SocketThreadMove.h"

#include "prime/GreenTimer.h"
#include "tls_socket/TlsServerSocket.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// A call that arms something again, queued to the object it arms, so that
// it runs on the object's new thread as long as the object lives.
struct Rearm {
    QObject* m_object;
    std::function<void()> m_call;
};

// Stops what runs at one object on the old thread, adding the call that
// arms it again on the new one.
void disarmForMove(QObject* object, QList<Rearm>* rearms)
{
    if (auto* socket = qobject_cast<TlsServerSocket*>(object)) {
        socket->suspendForThreadMove();
        rearms->append({socket, [socket] { socket->resumeAfterThreadMove(); }});
    } else if (auto* timer = qobject_cast<QTimer*>(object); timer != nullptr && timer->isActive()) {
        const int remaining = std::max(0, timer->remainingTime());
        timer->stop();
        rearms->append({timer, [timer, remaining] {
                            if (!timer->isActive())
                                timer->start(remaining);
                        }});
    } else if (auto* greenTimer = qobject_cast<GreenTimer*>(object); greenTimer != nullptr && greenTimer->isActive()) {
        const qint64 remaining = greenTimer->remainingTime();
        const qint64 interval = greenTimer->interval();
        greenTimer->stop();
        rearms->append({greenTimer, [greenTimer, remaining, interval] {
                            if (greenTimer->isActive())
                                return;
                            // The time left, the interval kept for the next periods.
                            greenTimer->start(remaining);
                            greenTimer->setInterval(interval);
                        }});
    } else if (auto* notifier = qobject_cast<QSocketNotifier*>(object); notifier != nullptr && notifier->isEnabled()) {
        notifier->setEnabled(false);
        rearms->append({notifier, [notifier] {
                            if (!notifier->isEnabled())
                                notifier->setEnabled(true);
                        }});
    }
}

} // namespace

void moveSocketToThread(QObject* object, QThread* thread)
{
    Q_ASSERT(object->thread() == QThread::currentThread());
    Q_ASSERT(object->parent() == nullptr);
    if (thread == object->thread())
        return;
    QList<QObject*> objects = object->findChildren<QObject*>();
    objects.prepend(object);
    // The sockets first: what they stop themselves is theirs to arm again.
    std::stable_partition(objects.begin(), objects.end(),
                          [](QObject* o) { return qobject_cast<TlsServerSocket*>(o) != nullptr; });
    QList<Rearm> rearms;
    for (QObject* o : std::as_const(objects))
        disarmForMove(o, &rearms);
    // By now nothing of the object's is registered with this thread's event
    // dispatcher; a timer that still is would be carried over by Qt.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        for (QObject* o : std::as_const(objects)) {
            for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(o)) {
                qCritical() << "A timer of" << o << "runs as it moves to another thread; stopped.";
                o->killTimer(timer.timerId);
            }
        }
    }
    // Queued before the move, behind every event that waits for the
    // objects: the move takes them all to the new thread in that order, so
    // those run there first, with nothing armed. (Queued after the move they
    // would race the new thread, which may run and delete the objects at
    // once.)
    for (const Rearm& rearm : std::as_const(rearms))
        QMetaObject::invokeMethod(rearm.m_object, rearm.m_call, Qt::QueuedConnection);
    object->moveToThread(thread);
}
