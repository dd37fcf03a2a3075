// Relay side of the UDP relay load: the UDP audio relay on a free port with
// TALKERS sessions that all talk and listen in one room (see
// udp_relay_bench_sessions.h). Prints "listening PORT" once the socket is
// bound and runs until it is killed. Driven by bench/udp_relay_bench.sh; its
// own main, not a Google Benchmark program.
// Usage: udp_relay_server TALKERS
#include "UdpDatagramProcessor.h"
#include "intercom/UserIntercomSummary.h"
#include "room/UserToRoomRelationSet.h"
#include "udp_relay_bench_sessions.h"

#include <QCoreApplication>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

namespace {

quint16 freeRelayPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress) ? probe.localPort() : 0;
}

// The relay binds on its own thread; the port is taken once a socket without
// address sharing can no longer bind it.
bool waitUntilBound(quint16 port)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress))
            return true;
        probe.close();
        QThread::msleep(10);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int talkers = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    UdpDatagramProcessor processor(nullptr);
    QList<UserToRoomRelation> relations;
    const IntercomPeers room({udp_relay_bench::kRoomId});
    for (int talker = 0; talker < talkers; ++talker) {
        const qint64 userId = udp_relay_bench::userId(talker);
        const QByteArray sessionId = udp_relay_bench::userSessionId(talker);
        processor.createUdpConnection(userId, sessionId, udp_relay_bench::userSessionIdHash(talker));
        processor.setUdpCryptKey(sessionId, udp_relay_bench::udpCryptKey(talker));
        processor.setUserIntercomSummary(sessionId, UserIntercomSummary(userId, room, room, {}, {}));
        relations.append(UserToRoomRelation(userId, udp_relay_bench::kRoomId, UserToRoomRelationProperties()));
    }
    processor.setUserToRoomRelations(UserToRoomRelationSet(relations));
    const quint16 port = freeRelayPort();
    processor.restartUdpListener(port);
    if (port == 0 || !waitUntilBound(port))
        return 1;
    std::printf("listening %u\n", unsigned(port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
