#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class UserIntercomSummary;
class UserToRoomRelationSet;

namespace udp_datagram_processor_impl {
class UdpDatagramProcessorThread;
}

// The main thread's face of the UDP audio relay. The relay itself runs on a
// thread of its own; every operation here is carried there as a queued call
// and runs in the order the calls were made. Nothing comes back.
class UdpDatagramProcessor : public QObject {
public:
    // Starts the relay's thread at once; the socket stays unbound until the
    // first restartUdpListener().
    explicit UdpDatagramProcessor(QObject* parent);
    // Stops the thread and waits for it; the relay's state goes with it.
    ~UdpDatagramProcessor() override;

    void createUdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    void deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId);
    // The three setters do nothing for a session without a connection.
    void setVoiceEchoEnabled(const QByteArray& userSessionId, bool isVoiceEchoEnabled);
    void setUdpCryptKey(const QByteArray& userSessionId, const QByteArray& udpCryptKey);
    void setUserIntercomSummary(const QByteArray& userSessionId, const UserIntercomSummary& userIntercomSummary);
    // The whole membership, at start.
    void setUserToRoomRelations(const UserToRoomRelationSet& userToRoomRelations);
    // A change of the membership, carried as it is: one member of one room,
    // or one room's members whole (none: the room is gone).
    void insertRoomMember(qint64 roomId, qint64 userId);
    void removeRoomMember(qint64 roomId, qint64 userId);
    void setRoomMembers(qint64 roomId, const QList<qint64>& userIds);
    // (Re)binds the socket to the port on the address (by default every
    // address, IPv4 and IPv6). A port that cannot be bound ends the
    // application's event loop with 1.
    void restartUdpListener(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::Any));

private:
    udp_datagram_processor_impl::UdpDatagramProcessorThread* m_thread;
};
