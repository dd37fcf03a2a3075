#pragma once

class QObject;
class QThread;

// The one way an object of the socket layer (a socket, or an object that
// owns sockets: a WebSocket, a socket worker) goes to another thread, with
// everything under it. Called on the object's thread, for an object without
// a parent. Nothing crosses armed: a TlsServerSocket under it stops its
// timers and notifiers and arms nothing until it has arrived
// (TlsServerSocket::suspendForThreadMove); every other timer (QTimer,
// GreenTimer) and socket notifier under it that runs is stopped; then the
// object moves, and calls run on the new thread behind every event already
// queued for the objects arm again there what is still wanted: the
// socket what it then wants, each other timer with the time it had left
// and each notifier as it was, unless started or switched on meanwhile. So
// no order of the events that wait for the objects (a peer's close read,
// a close, a frame) meets a timer or a notifier half moved. A timer it cannot
// stop and start again (one of QObject::startTimer) is logged as critical
// and stopped. The calls that arm again are queued before the move, so that
// they go with the objects: queued after it, they would race the new thread,
// which may run the objects, and delete them, at once.
void moveSocketToThread(QObject* object, QThread* thread);
