/*
 * Forwards every call to the relay's own thread as a lambda that receives the impl, which owns the
 * connection pool and the dispatcher. Arguments are captured by value, so the caller may change or
 * drop its copies right after the call returns. Calls that are keyed by a session look up the
 * connection only when the lambda runs on the relay thread. Because of that, the order of calls
 * matters: a connection must be created before the setters that target it.
 */
#include "UdpDatagramProcessor.h"

#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"
#include "impl/UdpDatagramDispatcher.h"
#include "impl/UdpDatagramProcessorImpl.h"
#include "impl/UdpDatagramProcessorThread.h"
#include "intercom/UserIntercomSummary.h"
#include "room/UserToRoomRelationSet.h"

namespace {

// Runs the call on the relay's thread. Queued calls to one object run in the
// order they were posted, so the relay sees the facade's calls in order.
template <typename Call>
void callOnRelayThread(udp_datagram_processor_impl::UdpDatagramProcessorThread* thread, Call&& call)
{
    udp_datagram_processor_impl::UdpDatagramProcessorImpl* impl = thread->impl();
    // With AutoConnection, a call made from the impl's own thread runs at once, ahead of any
    // queued calls still pending. A call from any other thread is queued behind those earlier
    // calls.
    QMetaObject::invokeMethod(impl, [impl, call = std::forward<Call>(call)] { call(impl); }, Qt::AutoConnection);
}

// Runs the call with the session's connection, when it has one.
template <typename Call>
void callWithUdpConnection(udp_datagram_processor_impl::UdpDatagramProcessorThread* thread,
                           const QByteArray& userSessionId, Call&& call)
{
    callOnRelayThread(thread, [userSessionId, call = std::forward<Call>(call)](auto* impl) {
        // The lookup happens at run time on the relay thread, so a connection created by an
        // earlier queued call is found. If the session has no connection, the call is dropped
        // without any notice.
        if (udp_datagram_processor_impl::UdpConnection* connection = impl->pool()->findByUserSessionId(userSessionId))
            call(connection);
    });
}

} // namespace

UdpDatagramProcessor::UdpDatagramProcessor(QObject* parent)
    : QObject(parent)
    , m_thread(new udp_datagram_processor_impl::UdpDatagramProcessorThread(parent))
{
}

UdpDatagramProcessor::~UdpDatagramProcessor()
{
    delete m_thread;
}

void UdpDatagramProcessor::createUdpConnection(qint64 userId, const QByteArray& userSessionId,
                                               const QByteArray& userSessionIdHash)
{
    callOnRelayThread(m_thread, [userId, userSessionId, userSessionIdHash](auto* impl) {
        // Queue this call before any setter for the same session; a setter that is queued earlier
        // finds no connection and has no effect.
        impl->pool()->createUdpConnection(userId, userSessionId, userSessionIdHash);
    });
}

void UdpDatagramProcessor::deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId)
{
    // Once this call has run, later setters for this session find nothing and do nothing.
    callOnRelayThread(m_thread,
                      [userSessionId](auto* impl) { impl->pool()->deleteUdpConnectionByUserSessionId(userSessionId); });
}

void UdpDatagramProcessor::setVoiceEchoEnabled(const QByteArray& userSessionId, bool isVoiceEchoEnabled)
{
    callWithUdpConnection(m_thread, userSessionId,
                          [isVoiceEchoEnabled](auto* connection) { connection->m_isVoiceEchoEnabled = isVoiceEchoEnabled; });
}

void UdpDatagramProcessor::setUdpCryptKey(const QByteArray& userSessionId, const QByteArray& udpCryptKey)
{
    callWithUdpConnection(m_thread, userSessionId,
                          [udpCryptKey](auto* connection) { connection->m_udpCryptKey = udpCryptKey; });
}

void UdpDatagramProcessor::setUserIntercomSummary(const QByteArray& userSessionId,
                                                  const UserIntercomSummary& userIntercomSummary)
{
    callWithUdpConnection(m_thread, userSessionId, [userIntercomSummary](auto* connection) {
        connection->setUserIntercomSummary(userIntercomSummary);
    });
}

void UdpDatagramProcessor::setUserToRoomRelations(const UserToRoomRelationSet& userToRoomRelations)
{
    callOnRelayThread(m_thread, [userToRoomRelations](auto* impl) {
        impl->dispatcher()->setUserToRoomRelations(userToRoomRelations);
    });
}

void UdpDatagramProcessor::insertRoomMember(qint64 roomId, qint64 userId)
{
    callOnRelayThread(m_thread, [roomId, userId](auto* impl) { impl->dispatcher()->insertRoomMember(roomId, userId); });
}

void UdpDatagramProcessor::removeRoomMember(qint64 roomId, qint64 userId)
{
    callOnRelayThread(m_thread, [roomId, userId](auto* impl) { impl->dispatcher()->removeRoomMember(roomId, userId); });
}

void UdpDatagramProcessor::setRoomMembers(qint64 roomId, const QList<qint64>& userIds)
{
    callOnRelayThread(m_thread, [roomId, userIds](auto* impl) {
        // The list becomes a FlatSet here, on the relay thread, so the copy of userIds made when
        // the call was queued is what the relay sees.
        impl->dispatcher()->setRoomMembers(roomId, FlatSet<qint64>(userIds));
    });
}

void UdpDatagramProcessor::restartUdpListener(quint16 port, const QHostAddress& address)
{
    // The bind happens later on the relay thread; the result is not reported to the caller.
    callOnRelayThread(m_thread, [port, address](auto* impl) { impl->restartUdpListener(port, address); });
}
