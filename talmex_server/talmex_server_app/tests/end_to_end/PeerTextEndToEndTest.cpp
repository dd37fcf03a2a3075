// Text that peers send, on the real server binary, is cut to the bound its
// meaning allows before any work whose cost or output grows faster than its
// length: a profile's e-mail address, a search phrase against a long name, a
// room's name, a log-in's user name as the throttle keeps it.
#include "EndToEndFixture.h"
#include "PeakMemory.h"

#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "room/Room.h"

#include <QCoreApplication>
#include "room/RoomSet.h"
#include "user/UserProperties.h"

namespace talmex_server_app_test {

namespace {

class PeerTextEndToEndTest : public MessengerEndToEndTest {
protected:
    // Alice's nickname: as long as the search test needs.
    static constexpr qsizetype kNicknameLength = 60000;

    void prepareStorage(Engine* engine) override
    {
        const User alice = engine->userEngine()->getUserByUserId(kAlice);
        UserProperties properties = alice.properties();
        properties.m_nickname = QString(kNicknameLength, u'a');
        engine->userEngine()->updateUser(User(kAlice, alice.userName(), alice.passwordHash(), alice.status(), false,
                                              properties, 1, 1));
    }

    csp::ResponseError setOwnEmailAddress(BinaryProtocolClient& client, qint64 userId, const QString& address)
    {
        UserProperties fields;
        fields.setEmailAddress(address);
        const auto set = client.exchange<csp::SetUserProfileFieldsResponse>(
            csp::SetUserProfileFieldsRequest(csp::Request::nextRequestId(), userId, fields));
        EXPECT_TRUE(set);
        return set ? set->error() : csp::ResponseError(QStringLiteral("no answer"));
    }

    qint64 createdPublicRoom(BinaryProtocolClient& client, const QString& name)
    {
        const auto created = client.exchange<csp::CreatePublicRoomResponse>(
            csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), name));
        EXPECT_TRUE(created);
        return created ? created->createdRoomId() : -1;
    }

    QString roomName(BinaryProtocolClient& client, qint64 roomId)
    {
        const auto rooms = client.exchange<csp::RoomsByRoomIdsResponse>(
            csp::RoomsByRoomIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(QList<qint64>{roomId})));
        EXPECT_TRUE(rooms);
        return rooms && rooms->rooms().size() == 1 ? rooms->rooms().rooms().first().roomName() : QStringLiteral("(none)");
    }

    QString storedEmailAddress(BinaryProtocolClient& client, qint64 userId)
    {
        const auto users = client.exchange<csp::UsersByUserIdsResponse>(
            csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(QList<qint64>{userId})));
        EXPECT_TRUE(users);
        return users && users->users().size() == 1 ? users->users().users().first().properties().firstEmailAddress()
                                                   : QStringLiteral("(none)");
    }
};

} // namespace

// A profile keeps an address only when it can be a mailbox: at most 254
// characters, one "@" before a domain name. Looked up by mailbox (a code
// request asks whether it is held), it is never normalised at any length.
TEST_F(PeerTextEndToEndTest, AProfileKeepsOnlyAnAddressThatCanBeAMailbox)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const QString refusal = QStringLiteral("Invalid email address: at most 254 characters, one \"@\" before a domain name.");
    const QString cases[] = {
        u'a' + QString(16000, QChar(0x0F73)) + QStringLiteral("@x.org"),
        QString(250, u'b') + QStringLiteral("@x.org"),
        QStringLiteral("bob@"),
        QStringLiteral("bob at x.org"),
    };
    for (const QString& address : cases)
        EXPECT_EQ(setOwnEmailAddress(*bob, kBob, address).errorText(), refusal) << address.left(40).toStdString();
    EXPECT_EQ(storedEmailAddress(*bob, kBob), QString());
    for (const QString& address : {QString::fromUtf8("Bob@B\xc3\xbc" "cher.example"), QString()}) {
        EXPECT_EQ(setOwnEmailAddress(*bob, kBob, address), csp::ResponseError()) << address.toStdString();
        EXPECT_EQ(storedEmailAddress(*bob, kBob), address);
    }
}

// A search phrase that almost matches a long display name at every place
// costs the server what it reads, not the name's length times the phrase's:
// a few seconds of main thread before.
TEST_F(PeerTextEndToEndTest, ASearchCostsWhatItReads)
{
    const std::unique_ptr<BinaryProtocolClient> bob = loggedInClient(QStringLiteral("bob"));
    const double cpuBefore = test_support::processCpuSeconds(m_server.processId());
    const QString phrases[] = {u'b' + QString(kNicknameLength / 2 - 1, u'a'), QString(kNicknameLength / 2, u'A')};
    QList<qsizetype> foundCounts;
    for (const QString& phrase : phrases) {
        const auto found = bob->exchange<csp::SearchUserResponse>(csp::SearchUserRequest(csp::Request::nextRequestId(), phrase));
        ASSERT_TRUE(found);
        foundCounts.append(found->foundUsers().size());
    }
    EXPECT_LT(test_support::processCpuSeconds(m_server.processId()) - cpuBefore, 1.0);
    EXPECT_EQ(foundCounts, (QList<qsizetype>{0, 1}));
}

// A public room is renamed by the rules it was created by: a name that is
// empty once trimmed is refused, and the room keeps its name.
TEST_F(PeerTextEndToEndTest, ARenameToAnEmptyNameIsRefusedAsCreationRefusesIt)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    EXPECT_EQ(alice->exchange<csp::CreatePublicRoomResponse>(
                       csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("  ")))
                  ->error()
                  .errorText(),
              QStringLiteral("Room name is empty."));
    const qint64 roomId = createdPublicRoom(*alice, QStringLiteral("Hall"));
    for (const QString& name : {QString(), QStringLiteral(" \t ")}) {
        const auto renamed = alice->exchange<csp::RenamePublicRoomResponse>(
            csp::RenamePublicRoomRequest(csp::Request::nextRequestId(), roomId, name));
        ASSERT_TRUE(renamed);
        EXPECT_EQ(renamed->error().errorText(), QStringLiteral("Room name is empty."));
    }
    const auto renamed = alice->exchange<csp::RenamePublicRoomResponse>(
        csp::RenamePublicRoomRequest(csp::Request::nextRequestId(), roomId, QStringLiteral(" Great hall ")));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->error(), csp::ResponseError());
    EXPECT_EQ(roomName(*alice, roomId), QStringLiteral("Great hall"));
}

// A clone of a public room is refused a name that is empty once trimmed,
// as creation and renaming refuse it: it would be shown by its members'
// names joined. Nothing is made; a named clone is.
TEST_F(PeerTextEndToEndTest, ACloneIsRefusedAnEmptyNameAsCreationRefusesIt)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const qint64 roomId = createdPublicRoom(*alice, QStringLiteral("Hall"));
    for (const QString& name : {QString(), QStringLiteral(" \t ")}) {
        const auto cloned = alice->exchange<csp::ClonePublicRoomResponse>(
            csp::ClonePublicRoomRequest(csp::Request::nextRequestId(), roomId, name));
        ASSERT_TRUE(cloned);
        EXPECT_EQ(cloned->error().errorText(), QStringLiteral("Room name is empty."));
        EXPECT_EQ(cloned->createdRoomId(), -1);
    }
    const auto cloned = alice->exchange<csp::ClonePublicRoomResponse>(
        csp::ClonePublicRoomRequest(csp::Request::nextRequestId(), roomId, QStringLiteral("Hall again")));
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->error(), csp::ResponseError());
    EXPECT_EQ(roomName(*alice, cloned->createdRoomId()), QStringLiteral("Hall again"));
}

class LoginThrottleKeysEndToEndTest : public MessengerEndToEndTest {
protected:
    QStringList serverCommandPrefix() const override { return peakMeasuringCommandPrefix(); }
};

// The log-in throttle keeps each failed name normalised and cut to 256
// characters: a name of U+FDFA (18 characters each once normalised) keeps
// no more than any other: 600 such failures from addresses of their own
// kept about 11 MiB before.
TEST_F(LoginThrottleKeysEndToEndTest, AFailedNameIsKeptCutAfterItIsNormalised)
{
    constexpr int kAddresses = 30;
    constexpr int kFailuresPerAddress = 20;
    constexpr qint64 kAllowanceKib = 14 * 1024;
    newClient();
    const qint64 before = resetServerMemoryPeak();
    for (int address = 0; address < kAddresses; ++address) {
        const std::unique_ptr<BinaryProtocolClient> guesser = newClient(QStringLiteral("127.0.%1.1").arg(100 + address));
        for (int failure = 0; failure < kFailuresPerAddress; ++failure) {
            const QString name =
                QString(250, QChar(0xFDFA)) + QStringLiteral("%1").arg(address * kFailuresPerAddress + failure, 6, 10, QLatin1Char('0'));
            const auto refused = logIn(*guesser, name, QStringLiteral("guess"));
            ASSERT_TRUE(refused) << address << " " << failure;
            ASSERT_EQ(refused->status(), LoginResponseStatus::NoSuchUserError) << address << " " << failure;
            // Takes the server's log lines (one per failure), which it would
            // otherwise wait to write.
            QCoreApplication::processEvents();
            m_server.output();
        }
    }
    EXPECT_LT(serverStatusKib("VmRSS:") - before, kAllowanceKib) << before << " KiB before";
}

} // namespace talmex_server_app_test
