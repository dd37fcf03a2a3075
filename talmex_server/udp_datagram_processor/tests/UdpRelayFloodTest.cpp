#include "UdpRelayFixture.h"

#include "UdpDatagramProcessor.h"
#include "impl/UdpAudioDatagram.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"

#include "TestUtil.h"

#include <QElapsedTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace flood_format = udp_datagram_processor_impl::udp_audio_datagram;

constexpr qint64 kFloodRoom = 30;
constexpr int kFloodListeners = 12;

// A datagram of a known session, replayed by anyone as fast as one thread
// can, while the main thread waits for a facade call to run.
TEST_F(UdpRelayFixture, FacadeCallsStillRunWhileDatagramsKeepArriving)
{
    QList<QPair<qint64, qint64>> members;
    QList<UdpTestClient*> listeners;
    for (int i = 0; i < kFloodListeners; ++i) {
        const qint64 userId = 100 + i;
        listeners.append(addClient(userId));
        members.append({userId, kFloodRoom});
    }
    setMembers(members);
    for (UdpTestClient* listener : listeners)
        setRooms(listener, {kFloodRoom}, {kFloodRoom});
    waitForRelay();
    for (UdpTestClient* listener : listeners)
        registerAddress(listener);
    UdpTestClient* talker = listeners.first();
    UdpTestClient* hearer = listeners.last();
    talker->sendFrame("before");
    ASSERT_TRUE(hearer->waitForFrame("before"));

    AesCrypt crypt;
    crypt.setPaddingEnabled(false);
    const QByteArray captured = flood_format::clientDatagram(
        talker->userSessionIdHash(),
        crypt.encrypt(flood_format::sessionMessage(
                          talker->userSessionId(),
                          client_server_protocol::TransmitAudioFrameCommand(QByteArray(160, 'f')).toByteArray(false)),
                      talker->udpCryptKey()));
    const quint16 port = m_port;
    std::atomic<bool> stop{false};
    std::atomic<bool> stoppedBySafetyLimit{false};
    std::thread flooder([&] {
        QUdpSocket socket;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop) {
            socket.writeDatagram(captured, QHostAddress::LocalHost, port);
            if (std::chrono::steady_clock::now() > limit) {
                stoppedBySafetyLimit = true;
                break;
            }
        }
    });
    test_support::waitUntil([] { return false; }, 200);
    // Stands for any call: a key, a new session, the end of the thread.
    waitForRelay();
    stop = true;
    flooder.join();
    EXPECT_FALSE(stoppedBySafetyLimit) << "the relay ran no queued call until the datagrams stopped";

    // The datagrams left in the socket after a batch are read too; a frame
    // sent while the socket is still full may be dropped, so it is repeated.
    QElapsedTimer sinceLastSend;
    sinceLastSend.start();
    talker->sendFrame("after");
    EXPECT_TRUE(test_support::waitUntil([&] {
        if (sinceLastSend.elapsed() > 200) {
            talker->sendFrame("after");
            sinceLastSend.restart();
        }
        return hearer->frameTexts().contains("after");
    }));
}

} // namespace

namespace {

// A session's hash travels in the clear, so anyone who has seen one datagram
// can send it with a ciphertext too short to be one: that writes no record.
TEST_F(UdpRelayFixture, CiphertextsTooShortForTheirVectorAreDroppedWithoutRecords)
{
    test_support::LogCapture log;
    UdpTestClient* a = addClient(1);
    UdpTestClient* b = addClient(2);
    setMembers({{1, kFloodRoom}, {2, kFloodRoom}});
    setRooms(a, {kFloodRoom}, {kFloodRoom});
    setRooms(b, {kFloodRoom}, {kFloodRoom});
    waitForRelay();
    registerAddress(a);
    b->sendFrame("b1");
    ASSERT_TRUE(a->waitForFrame("b1"));
    UdpTestClient stranger(9, m_port);
    for (int length = 0; length < 16; ++length)
        stranger.sendRaw(flood_format::clientDatagram(a->userSessionIdHash(), QByteArray(length, 'x')));
    b->sendFrame("b2");
    ASSERT_TRUE(a->waitForFrame("b2"));
    EXPECT_EQ(log.messages(), QStringList{});
    EXPECT_EQ(stranger.undecodableCount(), 0);
}

} // namespace
