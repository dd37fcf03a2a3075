/*
 * Tests session records: the ClientType and PresenceStatus enums with their logged fallbacks, the
 * text of UserSessionInfo and UserSessionSnapshot, the byte forms of UserSessionSettings and
 * UserSessionSnapshotProperties, and the ping statistics in PingTimeSamples and PingTimes. The
 * decoders are probed with prefix sweeps and with mistyped input, to show which failures log,
 * which return null and which fall back to defaults. Each test that checks logging opens its own
 * LogCapture and clears it between steps, so every assertion sees only the records from its own
 * call.
 */
#include "session/ClientType.h"
#include "session/PingTimeSamples.h"
#include "session/PingTimes.h"
#include "session/PresenceStatus.h"
#include "session/UserSessionInfo.h"
#include "session/UserSessionSettings.h"
#include "session/UserSessionSnapshot.h"
#include "session/UserSessionSnapshotProperties.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientType, Values)
{
    test_support::LogCapture log;
    EXPECT_TRUE(ClientType(ClientType::Android).isMobile());
    EXPECT_TRUE(ClientType(ClientType::iOS).isMobile());
    EXPECT_FALSE(ClientType(ClientType::Web).isMobile());
    // Android and iOS count as mobile; Web and the default do not.
    EXPECT_FALSE(ClientType().isMobile());
    EXPECT_EQ(ClientType::fromInt(3).name(), "LinuxDesktop");
    EXPECT_EQ(ClientType::fromInt(5).name(), "iOS");
    EXPECT_TRUE(log.messages().isEmpty());
    // 7 is unknown, so fromInt returns Unknown and logs once.
    EXPECT_EQ(ClientType::fromInt(7), ClientType::Unknown);
    EXPECT_EQ(log.messages(), QStringList({"Unexpected intValue: 7"}));
}

TEST(PresenceStatus, Values)
{
    test_support::LogCapture log;
    EXPECT_EQ(PresenceStatus::fromInt(0), PresenceStatus::Undefined);
    EXPECT_EQ(PresenceStatus::fromInt(7).name(), "BusyMeeting");
    EXPECT_TRUE(log.messages().isEmpty());
    // 4 is rejected while 0 and 7 are accepted, so the valid numbers are not one contiguous range.
    EXPECT_EQ(PresenceStatus::fromInt(4), PresenceStatus::Undefined);
    EXPECT_EQ(log.messages(), QStringList({"Unexpected intValue: 4"}));
    log.clear();
    // A cast value bypasses fromInt; name() prints the number and logs "Unhandled case:" instead.
    EXPECT_EQ(PresenceStatus(static_cast<PresenceStatus::Value>(4)).name(), "4");
    EXPECT_TRUE(log.contains("Unhandled case:"));
}

TEST(UserSessionInfo, Text)
{
    const UserSessionInfo info(hexBytes("0aff"), 1234, 0xC0A80001, ClientType::Android);
    EXPECT_EQ(info.toString(), "UserSessionInfo[m_userSessionIdHash=0aff, m_userSessionCreatedUtcInMillis=1234, "
                               "m_clientIpV4Address=192.168.0.1, m_clientType=4]");
    EXPECT_EQ(UserSessionInfo().toString(), "UserSessionInfo[Null]");
}

TEST(UserSessionSettings, ByteForm)
{
    // The three flags are written in constructor order, and the default settings still encode, as
    // three false flags.
    EXPECT_EQ(UserSessionSettings(true, false, true).toByteArray(), hexBytes("01 01  01 00  01 01"));
    EXPECT_EQ(UserSessionSettings().toByteArray(), hexBytes("01 00  01 00  01 00"));

    test_support::LogCapture log;
    struct Case {
        const char* hex;
        UserSessionSettings expected;
    };
    // Two entries read with the third flag false, and a trailing extra entry after three flags is
    // ignored; none of these cases logs.
    const QList<Case> cases = {
        {"01 01  01 00", UserSessionSettings(true, false, false)},
        {"01 00  01 01  01 01", UserSessionSettings(false, true, true)},
        {"01 01  01 01  01 00  06 01000000", UserSessionSettings(true, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(UserSessionSettings::fromByteArray(hexBytes(c.hex)), c.expected);
    }
    EXPECT_TRUE(log.messages().isEmpty());

    // When the third entry is not a bool, the whole record is null and "Wrong args:" is logged,
    // unlike the trailing extra entry above.
    EXPECT_TRUE(UserSessionSettings::fromByteArray(hexBytes("01 01  01 01  06 01000000")).isNull());
    EXPECT_TRUE(log.contains("Wrong args:"));
    log.clear();
    // Bytes that do not parse at all also give null, with a different log record.
    EXPECT_TRUE(UserSessionSettings::fromByteArray(hexBytes("FF")).isNull());
    EXPECT_TRUE(log.contains("Cannot create ArgList from QByteArray"));

    // The full two-entry form reads (first case above), but every cut before its end reads as
    // null.
    forEachStrictPrefix(hexBytes("01 01  01 01"), [](const QByteArray& prefix) {
        EXPECT_TRUE(UserSessionSettings::fromByteArray(prefix).isNull());
    });
    EXPECT_EQ(UserSessionSettings(true, false, true).toString(),
              "UserSessionSettings[m_isVoiceEchoEnabled=true, m_isScreenSharingEchoEnabled=false, "
              "m_isVideoEchoEnabled=true]");
    // A default UserSessionSettings counts as null, so printing shows the marker even though it
    // still has a byte form.
    EXPECT_EQ(UserSessionSettings().toString(), "UserSessionSettings[Null]");
}

// The expected encoding of the properties built at the start of ByteForm; StoredHashMark also uses
// it as the unmarked form.
const char* const kSnapshotProperties = "04 0100 18 02000000 02 04"
                                        "04 0200 18 06000000 1A 01000000 64"
                                        "04 0300 18 06000000 1A 01000000 76"
                                        "04 0400 18 07000000 18 02000000 0102"
                                        "04 0500 18 02000000 01 01";

TEST(UserSessionSnapshotProperties, ByteForm)
{
    const UserSessionSnapshotProperties properties(ClientType::Android, "d", "v", hexBytes("0102"), true);
    EXPECT_EQ(properties.toByteArray(), hexBytes(kSnapshotProperties));
    EXPECT_EQ(UserSessionSnapshotProperties::fromByteArray(properties.toByteArray()), properties);

    test_support::LogCapture log;
    // Bytes that are no ArgMap: the default properties, silently.
    EXPECT_EQ(UserSessionSnapshotProperties::fromByteArray(hexBytes("04 01")), UserSessionSnapshotProperties());
    EXPECT_TRUE(log.messages().isEmpty());
    // Empty bytes are an empty map: key 1 is missing and reads as -1.
    EXPECT_EQ(UserSessionSnapshotProperties::fromByteArray({}), UserSessionSnapshotProperties());
    EXPECT_TRUE(log.contains("Unexpected intValue: -1"));
    log.clear();

    // A key of another type keeps its default.
    const UserSessionSnapshotProperties mistyped =
        UserSessionSnapshotProperties::fromByteArray(hexBytes("04 0100 18 02000000 02 05  04 0500 18 02000000 02 01"));
    EXPECT_EQ(mistyped.clientType(), ClientType::iOS);
    EXPECT_FALSE(mistyped.isClientSignedByProductionCertificate());

    forEachStrictPrefix(hexBytes(kSnapshotProperties), [](const QByteArray& prefix) {
        const UserSessionSnapshotProperties read = UserSessionSnapshotProperties::fromByteArray(prefix);
        // A cut either reads no device token or the whole "d", never a partial token.
        EXPECT_TRUE(read.clientDeviceToken().isEmpty() || read.clientDeviceToken() == "d");
    });
}

// A session opened with the stored hash keeps that mark across a restart;
// the bytes of an unmarked one (every older snapshot) read as unmarked.
TEST(UserSessionSnapshotProperties, StoredHashMark)
{
    // The reference bytes carry no mark, and setting it changes the encoding, so the mark is
    // written as its own entry that the reference bytes lack.
    EXPECT_FALSE(UserSessionSnapshotProperties::fromByteArray(hexBytes(kSnapshotProperties)).isOpenedWithStoredHash());
    UserSessionSnapshotProperties marked(ClientType::Android, "d", "v", hexBytes("0102"), true);
    marked.setOpenedWithStoredHash(true);
    EXPECT_NE(marked.toByteArray(), hexBytes(kSnapshotProperties));
    const UserSessionSnapshotProperties read = UserSessionSnapshotProperties::fromByteArray(marked.toByteArray());
    EXPECT_TRUE(read.isOpenedWithStoredHash());
    EXPECT_EQ(read, marked);
}

TEST(UserSessionSnapshot, NullAndText)
{
    const UserSessionSnapshot null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.toString(), "UserSessionSnapshot[Null]");

    // A 32-byte id made only of 'S' lets the text check below spot a leaked id.
    const UserSessionSnapshot snapshot(QByteArray(32, 'S'), 5,
                                       UserSessionSnapshotProperties(ClientType::iOS, "device", "voip", "key", true),
                                       777);
    const QString text = snapshot.toString();
    // Only the sizes of the session id, the tokens and the key are printed, never their contents,
    // which is why "SSSS" must be absent.
    EXPECT_EQ(text, "UserSessionSnapshot[m_userSessionId.size()=32, m_userId=5, "
                    "m_properties=UserSessionSnapshotProperties[m_clientType.name()=iOS, m_clientDeviceToken.size()=6, "
                    "m_voIpDeviceToken.size()=4, m_pushNotificationEncryptionKey.size()=3, "
                    "m_isClientSignedByProductionCertificate=true, m_isOpenedWithStoredHash=false], m_lastAccessedByClientUtcMillis=777]");
    EXPECT_FALSE(text.contains("SSSS"));
}

TEST(PingTimeSamples, KeepsTheLast64)
{
    PingTimeSamples samples;
    // 70 appends keep the last 64, so the first one kept is 70 − 64 + 1 = 7.
    for (int i = 1; i <= 70; ++i)
        samples.append(i);
    EXPECT_EQ(samples.samples().size(), 64);
    EXPECT_EQ(samples.samples().first(), 7);
    // Asking for more than are held returns all of them; zero or a negative count returns none.
    EXPECT_EQ(samples.lastSamples(100), samples.samples());
    EXPECT_EQ(samples.lastSamples(3), QList<qint16>({68, 69, 70}));
    EXPECT_TRUE(samples.lastSamples(0).isEmpty());
    EXPECT_TRUE(samples.lastSamples(-1).isEmpty());
    samples.clear();
    EXPECT_TRUE(samples.samples().isEmpty());
}

TEST(PingTimeSamples, Score)
{
    struct Case {
        QList<int> samples;
        PingScore score;
    };
    // Latency is the mean and jitter is the mean step between neighbours: for {10,20,15} the mean
    // is 15 and the steps are 10 and 5, so 7.5, which comes out as 7. A single sample has jitter
    // 0; for the extremes, −32769 / 3 = −10923 and both steps are 65535, clamped to 32767.
    const QList<Case> cases = {
        {{}, PingScore(0, 0)},
        {{42}, PingScore(42, 0)},
        {{10, 20, 15}, PingScore(15, 7)},
        // Above the 16-bit range: clamped, not wrapped to a negative time.
        {{40000}, PingScore(32767, 0)},
        {{100000, 100000}, PingScore(32767, 0)},
        // Alternating extremes: the mean step is clamped too.
        {{-32768, 32767, -32768}, PingScore(-10923, 32767)},
    };
    for (const Case& c : cases) {
        PingTimeSamples samples;
        for (int sample : c.samples)
            samples.append(sample);
        EXPECT_EQ(samples.score(), c.score) << samples.score().toString().toStdString();
    }
    EXPECT_EQ(PingScore(15, 7).toString(), "PingScore[m_latencyInMillis=15, m_jitterInMillis=7]");
}

TEST(PingTimes, KeepsInsertionOrderPerUser)
{
    PingTimes times;
    // Each insert adds a list for the user, even an empty one. samplesOfUser returns the lists in
    // insertion order, while the text orders users by id (3 before 9) and keeps each user's own
    // order.
    times.insert(9, {1});
    times.insert(3, {10, 20});
    times.insert(3, {30});
    times.insert(3, {});
    EXPECT_EQ(times.samplesOfUser(3), QList<QList<qint16>>({{10, 20}, {30}, {}}));
    EXPECT_EQ(times.toString(), "PingTimes[3={10,20}, 3={30}, 3={}, 9={1}]");
    // With no users the text is only the brackets.
    EXPECT_EQ(PingTimes().toString(), "PingTimes[]");
}

} // namespace
