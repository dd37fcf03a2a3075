// Feeds arbitrary datagrams to the UDP audio relay, which any sender on the
// network can reach. The first byte chooses the road: even, the rest is the
// datagram as received; odd, the rest is the plain text of a datagram of the
// one known session, encrypted under its key, so the session message, the
// protocol message and the relay behind them are reached too. The session
// talks to and listens to its room with voice echo on; no address is learnt
// (the datagrams have no source), so nothing is sent.
#include "impl/UdpAudioDatagram.h"
#include "impl/UdpConnection.h"
#include "impl/UdpConnectionPool.h"
#include "impl/UdpDatagramDispatcher.h"
#include "impl/UdpDatagramProcessorImpl.h"
#include "NetworkMessage.h"
#include "room/UserToRoomRelationSet.h"

#include <QNetworkDatagram>

#include <cstdint>

namespace {

void quietUdpFuzzHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

const QByteArray& fuzzSessionId()
{
    static const QByteArray id(32, 'S');
    return id;
}

const QByteArray& fuzzKey()
{
    static const QByteArray key(32, 'K');
    return key;
}

udp_datagram_processor_impl::UdpDatagramProcessorImpl* fuzzRelay()
{
    using namespace udp_datagram_processor_impl;
    static UdpDatagramProcessorImpl* relay = [] {
        qInstallMessageHandler(quietUdpFuzzHandler);
        auto* impl = new UdpDatagramProcessorImpl();
        impl->pool()->createUdpConnection(1, fuzzSessionId(), client_server_protocol::userSessionIdHash(fuzzSessionId()));
        UdpConnection* connection = impl->pool()->findByUserSessionId(fuzzSessionId());
        connection->m_udpCryptKey = fuzzKey();
        connection->m_isVoiceEchoEnabled = true;
        connection->setUserIntercomSummary(UserIntercomSummary(1, IntercomPeers({7}), IntercomPeers({7}), {}, {}));
        impl->dispatcher()->setUserToRoomRelations(
            UserToRoomRelationSet({UserToRoomRelation(1, 7, UserToRoomRelationProperties())}));
        return impl;
    }();
    return relay;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace format = udp_datagram_processor_impl::udp_audio_datagram;
    if (size == 0)
        return 0;
    udp_datagram_processor_impl::UdpDatagramProcessorImpl* relay = fuzzRelay();
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        relay->processDatagram(QNetworkDatagram(rest));
        return 0;
    }
    AesCrypt crypt;
    crypt.setPaddingEnabled(false);
    const QByteArray ciphertext = rest.isEmpty() ? QByteArray() : crypt.encrypt(rest, fuzzKey());
    relay->processDatagram(QNetworkDatagram(
        format::clientDatagram(client_server_protocol::userSessionIdHash(fuzzSessionId()), ciphertext)));
    return 0;
}
