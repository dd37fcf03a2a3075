#include "UdpRelayFixture.h"

#include "UdpDatagramProcessor.h"
#include "impl/UdpAudioDatagram.h"
#include "intercom/UserIntercomSummary.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "misc/RandomUtil.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"

#include "TestUtil.h"

#include <QProcess>
#include <QUdpSocket>

namespace {

namespace relay_format_for_tests = udp_datagram_processor_impl::udp_audio_datagram;

constexpr qint64 kUserA = 1;
constexpr qint64 kUserB = 2;
constexpr qint64 kUserC = 3;
constexpr qint64 kRoom10 = 10;
constexpr qint64 kRoom20 = 20;

// Room 10 holds A, B and C, room 20 B and C. A talks to 10 and listens to 10
// and 20; B talks to and listens to both; C talks to and listens to 20.
class UdpRelayRoomsTest : public UdpRelayFixture {
protected:
    void SetUp() override
    {
        UdpRelayFixture::SetUp();
        a = addClient(kUserA);
        b = addClient(kUserB);
        c = addClient(kUserC);
        setMembers({{kUserA, kRoom10}, {kUserB, kRoom10}, {kUserC, kRoom10}, {kUserB, kRoom20}, {kUserC, kRoom20}});
        setRooms(a, {kRoom10}, {kRoom10, kRoom20});
        setRooms(b, {kRoom10, kRoom20}, {kRoom10, kRoom20});
        setRooms(c, {kRoom20}, {kRoom20});
        waitForRelay();
        registerAddress(a);
        registerAddress(b);
        registerAddress(c);
    }

    UdpTestClient* a = nullptr;
    UdpTestClient* b = nullptr;
    UdpTestClient* c = nullptr;
};

using Texts = QList<QByteArray>;

TEST_F(UdpRelayRoomsTest, RelaysEachFrameOnceToEveryListenerUnderItsOwnKey)
{
    a->sendFrame("a1");
    ASSERT_TRUE(b->waitForFrame("a1"));
    b->sendFrame("b1");
    ASSERT_TRUE(a->waitForFrame("b1"));
    ASSERT_TRUE(c->waitForFrame("b1"));
    c->sendFrame("c1");
    ASSERT_TRUE(b->waitForFrame("c1"));
    // Closing frames: every client has received all it is going to.
    b->sendFrame("b2");
    ASSERT_TRUE(a->waitForFrame("b2"));
    ASSERT_TRUE(c->waitForFrame("b2"));
    c->sendFrame("c2");
    ASSERT_TRUE(b->waitForFrame("c2"));

    // C is no listener of room 10; A is no member of room 20; B reaches C
    // through two rooms and C hears it once; nobody hears itself.
    EXPECT_EQ(a->frameTexts(), (Texts{"b1", "b2"}));
    EXPECT_EQ(b->frameTexts(), (Texts{"a1", "c1", "c2"}));
    EXPECT_EQ(c->frameTexts(), (Texts{"b1", "b2"}));
    for (UdpTestClient* client : {a, b, c})
        EXPECT_EQ(client->undecodableCount(), 0);

    const ReceivedAudioFrame fromA = b->frames().at(0);
    const ReceivedAudioFrame fromC = b->frames().at(1);
    const ReceivedAudioFrame fromB = a->frames().at(0);
    EXPECT_EQ(fromA.senderUserId, kUserA);
    EXPECT_EQ(fromB.senderUserId, kUserB);
    EXPECT_EQ(fromC.senderUserId, kUserC);
    // Channels in the order the connections were made.
    EXPECT_EQ(fromB.audioChannelId, fromA.audioChannelId + 1);
    EXPECT_EQ(fromC.audioChannelId, fromA.audioChannelId + 2);
    EXPECT_EQ(c->frames().at(0).audioChannelId, fromB.audioChannelId);
}

TEST_F(UdpRelayRoomsTest, VoiceEchoSendsTheFrameBackToItsSenderOnlyWhileOn)
{
    m_processor->setVoiceEchoEnabled(a->userSessionId(), true);
    waitForRelay();
    a->sendFrame("e1");
    ASSERT_TRUE(a->waitForFrame("e1"));
    ASSERT_TRUE(b->waitForFrame("e1"));

    m_processor->setVoiceEchoEnabled(a->userSessionId(), false);
    waitForRelay();
    a->sendFrame("e2");
    ASSERT_TRUE(b->waitForFrame("e2"));
    b->sendFrame("b1");
    ASSERT_TRUE(a->waitForFrame("b1"));
    EXPECT_EQ(a->frameTexts(), (Texts{"e1", "b1"}));
    EXPECT_EQ(b->frameTexts(), (Texts{"e1", "e2"}));
}

TEST_F(UdpRelayRoomsTest, ADatagramMovesTheSessionsAddressOnlyWhenItDecryptsAndNamesTheSession)
{
    test_support::LogCapture log;
    UdpTestClient stranger(kUserA, m_port);
    // Known hash, garbage ciphertext; a ciphertext too short for its vector;
    // A's hash over a message under A's key that names B's session.
    stranger.sendRaw(relay_format_for_tests::clientDatagram(a->userSessionIdHash(), RandomUtil::randomBytes(64)));
    stranger.sendRaw(relay_format_for_tests::clientDatagram(a->userSessionIdHash(), QByteArray(5, 'x')));
    stranger.sendRaw(relay_format_for_tests::clientDatagram(
        a->userSessionIdHash(),
        AesCrypt().encrypt(relay_format_for_tests::sessionMessage(
                               b->userSessionId(), client_server_protocol::TransmitAudioFrameCommand("x").toByteArray(false)),
                           a->udpCryptKey())));
    b->sendFrame("b1");
    ASSERT_TRUE(a->waitForFrame("b1"));
    EXPECT_EQ(stranger.frames().size(), 0);
    EXPECT_EQ(stranger.undecodableCount(), 0);
    EXPECT_EQ(b->frameTexts(), Texts{});
}

TEST_F(UdpRelayRoomsTest, MalformedForeignAndNonAudioDatagramsAreDroppedWithoutAnswer)
{
    test_support::LogCapture log;
    UdpTestClient stranger(kUserC, m_port);
    ArgList oneValue;
    oneValue.append(a->userSessionIdHash());
    for (const QByteArray& payload : {QByteArray(), QByteArray("x"), RandomUtil::randomBytes(200), oneValue.toByteArray()})
        stranger.sendRaw(payload);
    // Unknown sessions: logged once for many datagrams, since anyone can
    // send them.
    for (int i = 0; i < 20; ++i)
        stranger.sendCiphertext(RandomUtil::randomBytes(40));
    // A well-formed, correctly encrypted message of another type.
    a->sendMessage(client_server_protocol::NotifyScreenSharingFinishedCommand(kRoom10));
    // Values after the first two of either list are ignored.
    ArgList inner;
    inner.append(a->userSessionId());
    inner.append(client_server_protocol::TransmitAudioFrameCommand("extra").toByteArray(false));
    inner.append(qint32(1));
    ArgList outer;
    outer.append(a->userSessionIdHash());
    outer.append(AesCrypt().encrypt(inner.toByteArray(), a->udpCryptKey()));
    outer.append(QString("more"));
    a->sendRaw(outer.toByteArray());
    a->sendFrame("a1");
    ASSERT_TRUE(b->waitForFrame("a1"));

    EXPECT_EQ(b->frameTexts(), (Texts{"extra", "a1"}));
    EXPECT_EQ(stranger.frames().size(), 0);
    EXPECT_EQ(stranger.undecodableCount(), 0);
    EXPECT_EQ(log.messages().count("UdpConnection not found by userSessionIdHash"), 1);
}

TEST_F(UdpRelayRoomsTest, ARestartOnAnotherPortKeepsSessionsKeysAndAddresses)
{
    a->sendFrame("a1");
    ASSERT_TRUE(b->waitForFrame("a1"));
    const quint16 newPort = UdpTestClient::freeUdpPort();
    ASSERT_NE(newPort, 0);
    m_processor->restartUdpListener(newPort);
    waitForRelay();
    // B has not sent anything since; its address was learnt before.
    a->setRelayPort(newPort);
    a->sendFrame("a2");
    ASSERT_TRUE(b->waitForFrame("a2"));
    EXPECT_EQ(b->frameTexts(), (Texts{"a1", "a2"}));
    // The old port is free again.
    QUdpSocket old;
    EXPECT_TRUE(old.bind(QHostAddress::Any, m_port, QAbstractSocket::DontShareAddress));
}

TEST_F(UdpRelayFixture, NothingIsDecryptedOrSentForASessionWithoutKey)
{
    test_support::LogCapture log;
    UdpTestClient* a = addClient(kUserA, false);
    UdpTestClient* b = addClient(kUserB, false);
    setMembers({{kUserA, kRoom10}, {kUserB, kRoom10}});
    // A hears its own frames: they tell when the relay is through with one.
    setRooms(a, {kRoom10}, {kRoom10});
    setRooms(b, {}, {kRoom10});
    m_processor->setVoiceEchoEnabled(a->userSessionId(), true);
    waitForRelay();
    const auto keySizeRecords = [&] { return log.messages().count("Invalid crypt key size."); };

    // Before the first key nothing decrypts, so no address is learnt either.
    registerAddress(b);
    a->sendFrame("a1");
    ASSERT_TRUE(test_support::waitUntil([&] { return keySizeRecords() == 2; }));

    // With A's key its frames decrypt; B is still unknown and keyless.
    m_processor->setUdpCryptKey(a->userSessionId(), a->udpCryptKey());
    waitForRelay();
    a->sendFrame("a2");
    ASSERT_TRUE(a->waitForFrame("a2"));

    m_processor->setUdpCryptKey(b->userSessionId(), b->udpCryptKey());
    waitForRelay();
    registerAddress(b);
    a->sendFrame("a3");
    ASSERT_TRUE(b->waitForFrame("a3"));

    // A renewal that failed leaves an empty key: B is skipped, and heard
    // again at its learnt address once it has a key.
    m_processor->setUdpCryptKey(b->userSessionId(), QByteArray());
    waitForRelay();
    a->sendFrame("a4");
    ASSERT_TRUE(a->waitForFrame("a4"));
    // A's echo may leave before the relay has turned to B.
    EXPECT_TRUE(test_support::waitUntil([&] { return keySizeRecords() == 3; }));
    m_processor->setUdpCryptKey(b->userSessionId(), b->udpCryptKey());
    waitForRelay();
    a->sendFrame("a5");
    ASSERT_TRUE(b->waitForFrame("a5"));

    EXPECT_EQ(a->frameTexts(), (Texts{"a2", "a3", "a4", "a5"}));
    EXPECT_EQ(b->frameTexts(), (Texts{"a3", "a5"}));
    EXPECT_EQ(b->undecodableCount(), 0);
}

TEST_F(UdpRelayFixture, FacadeCallsRunInTheOrderTheyWereMade)
{
    UdpTestClient* a = addClient(kUserA);
    UdpTestClient* b = addClient(kUserB);
    setMembers({{kUserB, kRoom10}});
    setRooms(b, {}, {kRoom10});
    setRooms(a, {kRoom10}, {});
    // The connection of A's session is made again for another user, with a
    // run of keys and summaries whose last ones count; no wait in between.
    const qint64 otherUser = 7;
    m_processor->deleteUdpConnectionByUserSessionId(a->userSessionId());
    m_processor->createUdpConnection(otherUser, a->userSessionId(), a->userSessionIdHash());
    for (int i = 0; i < 20; ++i) {
        m_processor->setUdpCryptKey(a->userSessionId(), AesCrypt::generateKey());
        m_processor->setUserIntercomSummary(a->userSessionId(), UserIntercomSummary(otherUser, {}, {}, {}, {}));
    }
    m_processor->setUdpCryptKey(a->userSessionId(), a->udpCryptKey());
    m_processor->setUserIntercomSummary(a->userSessionId(),
                                        UserIntercomSummary(otherUser, {}, IntercomPeers({kRoom10}), {}, {}));
    m_processor->setUserToRoomRelations(UserToRoomRelationSet());
    setMembers({{kUserB, kRoom10}, {otherUser, kRoom10}});
    waitForRelay();
    registerAddress(b);
    a->sendFrame("a1");
    ASSERT_TRUE(b->waitForFrame("a1"));
    EXPECT_EQ(b->frames().at(0).senderUserId, otherUser);
}

TEST_F(UdpRelayFixture, AListenerIsSkippedUntilItsAddressIsKnown)
{
    test_support::LogCapture log;
    UdpTestClient* a = addClient(kUserA);
    UdpTestClient* b = addClient(kUserB);
    setMembers({{kUserA, kRoom10}, {kUserB, kRoom10}});
    setRooms(a, {kRoom10}, {kRoom10});
    setRooms(b, {}, {kRoom10});
    m_processor->setVoiceEchoEnabled(a->userSessionId(), true);
    waitForRelay();
    // A hears its own frame, so the relay has passed over B by then.
    a->sendFrame("a1");
    ASSERT_TRUE(a->waitForFrame("a1"));
    registerAddress(b);
    a->sendFrame("a2");
    ASSERT_TRUE(b->waitForFrame("a2"));
    EXPECT_EQ(b->frameTexts(), Texts{"a2"});
    // No send towards an unknown address, so no socket error for it.
    EXPECT_FALSE(log.contains("UdpListener socket error"));
}

TEST(UdpRelayBindTest, APortThatCannotBeBoundEndsTheEventLoopWithOne)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(test_support::besideTestProgram(UDP_BIND_FAILURE_HELPER), {QString::number(holder.localPort())});
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(helper.readAll());
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("Failed to bind UDP socket to port: " + QString::number(holder.localPort())))
        << output.toStdString();
}

} // namespace
