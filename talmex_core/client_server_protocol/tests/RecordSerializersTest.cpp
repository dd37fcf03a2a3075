/*
 * Checks the serializers that turn records into byte arrays and back. Most records are an ArgList
 * of their fields, and lists are one byte-array value per record. For text messages, attachments,
 * users and video frames, a null record writes empty bytes, and empty bytes read back as the null
 * record. Text messages can also be written under a byte limit. Failed reads return false and
 * leave the output as it was; the raw map forms use fixed-width entries and check the length
 * instead. Inputs are built by hand with ArgList to reach each refusal.
 */
#include "impl/EntitySerializers.h"
#include "impl/NetworkMessageUtil.h"
#include "impl/TextMessageSerializer.h"
#include "impl/UserToImport.h"
#include "impl/VideoFrameSerializers.h"

#include "TestUtil.h"
#include "attachment/Attachment.h"
#include "attachment/AttachmentSet.h"
#include "health/TalmexServerHealth.h"
#include "pages/EntityPage.h"
#include "pages/EntityPageList.h"
#include "pages/UsersToRoomsChart.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgList.h"
#include "session/UserSessionInfo.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "video/SvcVideoFrame.h"
#include "video/SvcVideoFrameLayer.h"
#include "video/TalmexVideoFrame.h"

#include <gtest/gtest.h>

#include <limits>

using namespace client_server_protocol;
using namespace client_server_protocol_impl;

namespace {

// Fields other than the id and the text are fixed, and the two trailing times come from the id. Id
// 7 gives 1007 and 2007, so records with different ids differ in more than one field.
TextMessage textMessage(qint64 id, const QString& text = QStringLiteral("hello"))
{
    return TextMessage(id, 2, 3, 0, TextMessageType::Regular, TextMarkupType::fromInt(1), text,
                       TextMessageProperties(), 1000 + id, 2000 + id);
}

Attachment attachment(qint64 id)
{
    return Attachment(id, 5, 6, AttachmentState::fromInt(1), QStringLiteral("f.txt"), 99, QByteArray("sum"),
                      AttachmentProperties(), 10, 20);
}

// Wraps each record as one byte-array value of an ArgList, the outer form the list readers take.
// For example, a single empty record gives a list of one empty value.
QByteArray argsOf(std::initializer_list<QByteArray> records)
{
    ArgList args;
    for (const QByteArray& record : records)
        args.append(record);
    return args.toByteArray();
}

} // namespace

TEST(TextMessageSerializerTest, RecordRoundTripAndNull)
{
    const TextMessage message = textMessage(7);
    TextMessage read;
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(TextMessageSerializer::toByteArray(message), &read));
    EXPECT_EQ(read, message);
    // A null message writes nothing. Empty bytes read back as the null message, with success
    // rather than an error.
    EXPECT_TRUE(TextMessageSerializer::toByteArray(TextMessage()).isEmpty());
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(QByteArray(), &read));
    EXPECT_TRUE(read.isNull());

    // The reader stops after the record's own fields, so a string appended past them is ignored.
    ArgList eleven;
    ASSERT_TRUE(ArgList::fromByteArray(TextMessageSerializer::toByteArray(message), &eleven));
    eleven.append(QStringLiteral("extra"));
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(eleven.toByteArray(), &read));
    EXPECT_EQ(read, message);
}

TEST(TextMessageSerializerTest, WrongFieldFailsAndLeavesOutput)
{
    ArgList args;
    for (int i = 0; i < 3; ++i)
        args.append(qint64(i));
    // There are three good qint64 values, then a string at index 3 where the next id is expected.
    args.append(QStringLiteral("not an id"));
    const TextMessage before = textMessage(1);
    TextMessage out = before;
    test_support::LogCapture log;
    EXPECT_FALSE(TextMessageSerializer::fromByteArray(args.toByteArray(), &out));
    // The failed read leaves out exactly as it was, with no field half written.
    EXPECT_EQ(out, before);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read qint64 by index 3")});
    log.clear();
    // Bytes that do not form an ArgList fail earlier, with their own message.
    EXPECT_FALSE(TextMessageSerializer::fromByteArray(QByteArray::fromHex("06"), &out));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot create ArgList from QByteArray")});
}

TEST(TextMessageSerializerTest, ListLimitKeepsTheLeadingMessagesThatFit)
{
    const QList<TextMessage> messages{textMessage(1), textMessage(2, QString(500, 'x')), textMessage(3)};
    int count = -1;
    // With no real limit all three messages fit. A limit equal to that size still fits them all,
    // so the limit is inclusive.
    const QByteArray whole = TextMessageSerializer::toByteArray(messages, std::numeric_limits<int>::max(), &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(TextMessageSerializer::toByteArray(messages, int(whole.size()), &count), whole);
    EXPECT_EQ(count, 3);

    const int firstSize = int(TextMessageSerializer::toByteArray(QList<TextMessage>{messages.first()}, 1 << 30, nullptr).size());
    // One byte less drops the last message. The size then equals the whole minus a one-message
    // list of the third, so list sizes add up per message here.
    EXPECT_EQ(TextMessageSerializer::toByteArray(messages, int(whole.size()) - 1, &count).size(),
              whole.size() - TextMessageSerializer::toByteArray(QList<TextMessage>{messages.last()}, 1 << 30, nullptr).size());
    EXPECT_EQ(count, 2);
    // The large second message does not fit; the small third one would.
    const QByteArray cut = TextMessageSerializer::toByteArray(messages, firstSize + 100, &count);
    EXPECT_EQ(count, 1) << "the small third message is not tried once the second does not fit";
    // The cut holds exactly the bytes of a one-message list of the first message.
    EXPECT_EQ(cut.size(), firstSize);

    // Below the first message's size nothing is written and count is 0. An empty input gives empty
    // bytes, and count may be nullptr.
    EXPECT_TRUE(TextMessageSerializer::toByteArray(messages, firstSize - 1, &count).isEmpty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(TextMessageSerializer::toByteArray(QList<TextMessage>(), 100, nullptr).isEmpty());

    TextMessageSet set;
    // The cut bytes read back as a set of one.
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(cut, &set));
    EXPECT_EQ(set.size(), 1);
}

TEST(TextMessageSerializerTest, SizeBoundHoldsTheRecordWhateverItCarries)
{
    const QString nonAscii = QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xe2\x82\xac\xf0\x9f\x98\x80 \"\\\n");
    TextMessageProperties full;
    full.m_priority = TextMessagePriority::fromInt(2);
    full.m_lastEditedUtcMillis = std::numeric_limits<qint64>::max();
    // Forty entries in each property collection, with extreme qint64 values alongside, stretch
    // every field of the record.
    for (qint64 userId = 1; userId <= 40; ++userId) {
        full.m_textMessageReadTimestamps.insert(userId * 1000003, userId);
        full.m_issueAssignees.append(-userId);
        full.m_textMessageUserReactions.setUserReaction(userId, userId % 2 ? nonAscii : QStringLiteral("+1"));
    }
    full.m_dateTimeDuration = DateTimeDuration(std::numeric_limits<qint64>::min(), 3600000);
    full.m_repliedToTextMessageId = 9;
    const struct {
        const char* name;
        TextMessage message;
    } cases[] = {
        {"empty text", textMessage(1, QString())},
        {"plain", textMessage(2)},
        {"non-ASCII", textMessage(3, nonAscii.repeated(1000))},
        {"long", textMessage(1LL << 60, QStringLiteral("x").repeated(100000))},
        {"every property",
         TextMessage(-1, -2, -3, -4, TextMessageType::Meeting, TextMarkupType::fromInt(1), nonAscii, full, -5, -6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // byteSizeBound must never fall short of the real encoded size. The cases run from empty
        // text to 100000 characters, plus multi-byte text.
        EXPECT_GE(TextMessageSerializer::byteSizeBound(c.message),
                  TextMessageSerializer::toByteArray(c.message).size());
    }
    // A null message is bounded by 0, matching its empty encoding.
    EXPECT_EQ(TextMessageSerializer::byteSizeBound(TextMessage()), 0);
}

TEST(TextMessageSerializerTest, ListReaderFailsWhole)
{
    TextMessageSet set;
    // Empty bytes are an empty list, read with success.
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(QByteArray(), &set));
    EXPECT_TRUE(set.isEmpty());

    ArgList args;
    args.append(TextMessageSerializer::toByteArray(textMessage(1)));
    // A qint64 sits where the next record's bytes belong, so the whole read fails. The set keeps
    // its earlier message 9 instead of taking message 1.
    args.append(qint64(5));
    const TextMessageSet before(textMessage(9));
    set = before;
    test_support::LogCapture log;
    EXPECT_FALSE(TextMessageSerializer::fromByteArray(args.toByteArray(), &set));
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(set.at(0), before.at(0));

    // A list of one empty value reads as one null message, not as an empty set.
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(argsOf({QByteArray()}), &set));
    ASSERT_EQ(set.size(), 1);
    EXPECT_TRUE(set.at(0).isNull());
}

TEST(AttachmentSerializerTest, RecordAndSetRoundTrip)
{
    const AttachmentSet attachments(QList<Attachment>{attachment(4), attachment(2)});
    AttachmentSet read;
    ASSERT_TRUE(AttachmentSerializer::fromByteArray(AttachmentSerializer::toByteArray(attachments), &read));
    ASSERT_EQ(read.size(), 2);
    // Writing the read-back set gives the same bytes as the original set built from ids 4 and 2,
    // so its written order survives the round trip.
    EXPECT_EQ(AttachmentSerializer::toByteArray(read), AttachmentSerializer::toByteArray(attachments));
    Attachment one;
    ASSERT_TRUE(AttachmentSerializer::fromByteArray(AttachmentSerializer::toByteArray(attachment(4)), &one));
    EXPECT_EQ(one.toString(), attachment(4).toString());
    EXPECT_TRUE(AttachmentSerializer::toByteArray(Attachment()).isEmpty());
}

TEST(ServerHealthSerializerTest, AlwaysFifteenValues)
{
    ArgList args;
    ASSERT_TRUE(ArgList::fromByteArray(ServerHealthSerializer::toByteArray(TalmexServerHealth()), &args));
    // Even a null health writes all 15 values. Unlike a null text message or attachment, it does
    // not become empty bytes.
    EXPECT_EQ(args.size(), 15);

    const TalmexServerHealth health(1, 2, 3, 4, 5, 6, 7, 8, 9.5, 10.5, 11.5, 12, 13, 14, 15);
    TalmexServerHealth read;
    ASSERT_TRUE(ServerHealthSerializer::fromByteArray(ServerHealthSerializer::toByteArray(health), &read));
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.toString(), health.toString());

    test_support::LogCapture log;
    // Empty bytes therefore count as a wrong argument count here, not as a null record.
    EXPECT_FALSE(ServerHealthSerializer::fromByteArray(QByteArray(), &read));
    EXPECT_TRUE(log.messages().first().startsWith(QLatin1String("Wrong args:")));
    log.clear();
    // Bytes that do not form an ArgList fail with a shorter message than the text-message
    // reader's.
    EXPECT_FALSE(ServerHealthSerializer::fromByteArray(QByteArray::fromHex("ff"), &read));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot create args")});
}

TEST(EntitySerializersTest, NullValuesAreEmptyBytes)
{
    EXPECT_TRUE(UserSerializer::toByteArray(User()).isEmpty());
    EXPECT_TRUE(RoomSerializer::toByteArray(Room()).isEmpty());
    EXPECT_TRUE(UserPictureSerializer::toByteArray(UserPicture()).isEmpty());
    EXPECT_TRUE(UserSessionInfoSerializer::toByteArray(UserSessionInfo()).isEmpty());
    EXPECT_TRUE(UserToImportSerializer::toByteArray(UserToImport()).isEmpty());
    User user(1, QStringLiteral("u"), QStringLiteral("h"), UserStatus::Active, false, UserProperties(), 1, 2);
    // Reading empty bytes overwrites a filled user with the null user.
    ASSERT_TRUE(UserSerializer::fromByteArray(QByteArray(), &user));
    EXPECT_TRUE(user.isNull());
}

TEST(EntitySerializersTest, UsersRoomsAndSessionsRoundTrip)
{
    const QList<User> users{
        User(2, QStringLiteral("bob"), QStringLiteral("hash"), UserStatus::Suspended, true, UserProperties(), 5, 6),
        User(1, QStringLiteral("al"), QString(), UserStatus::Active, false, UserProperties(), 7, 8)};
    QList<User> readUsers;
    ASSERT_TRUE(UserSerializer::fromByteArray(UserSerializer::toByteArray(users), &readUsers));
    ASSERT_EQ(readUsers.size(), 2);
    // The list keeps the written order: user 2 stays first even though its id is larger. An empty
    // password hash survives the round trip.
    EXPECT_EQ(readUsers.at(0).userId(), 2);
    EXPECT_EQ(readUsers.at(0).passwordHash(), "hash");
    EXPECT_TRUE(readUsers.at(1).passwordHash().isEmpty());

    const RoomSet rooms(QList<Room>{Room(9, RoomType::fromInt(1), QStringLiteral("nine"), RoomProperties(), 1, 2),
                                    Room(3, RoomType::fromInt(0), QStringLiteral("three"), RoomProperties(), 3, 4)});
    RoomSet readRooms;
    ASSERT_TRUE(RoomSerializer::fromByteArray(RoomSerializer::toByteArray(rooms), &readRooms));
    // A RoomSet orders by id, so rooms 9 and 3 come back as 3, 9.
    EXPECT_EQ(readRooms.roomIds().values(), (QList<qint64>{3, 9}));

    const QList<UserSessionInfo> infos{UserSessionInfo(QByteArray("c"), 3, 0x7f000001, ClientType::fromInt(1)),
                                       UserSessionInfo(QByteArray("a"), 1, 2, ClientType::fromInt(2)),
                                       UserSessionInfo(QByteArray("b"), 2, 3, ClientType::fromInt(1))};
    UserSessionInfoList readInfos;
    // A UserSessionInfoList keeps the written order c, a, b, checked through the debug text.
    ASSERT_TRUE(UserSessionInfoSerializer::fromByteArray(UserSessionInfoSerializer::toByteArray(infos), &readInfos));
    ASSERT_EQ(readInfos.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readInfos.at(i).toString(), infos.at(i).toString());
}

TEST(EntitySerializersTest, UserPictureIgnoresItsPropertiesBytes)
{
    ArgList args;
    args.append(qint64(4));
    args.append(QByteArray("png"));
    args.append(QByteArray("ignored"));
    args.append(qint64(1));
    args.append(qint64(2));
    UserPicture picture;
    ASSERT_TRUE(UserPictureSerializer::fromByteArray(args.toByteArray(), &picture));
    // The third value, a byte array, does not show up in the picture's image data.
    EXPECT_EQ(picture.imageData(), "png");

    ArgList wrong;
    wrong.append(qint64(4));
    wrong.append(QByteArray("png"));
    // The third value must still be a byte array. A string there fails with the reader's index
    // message.
    wrong.append(QStringLiteral("not bytes"));
    test_support::LogCapture log;
    EXPECT_FALSE(UserPictureSerializer::fromByteArray(wrong.toByteArray(), &picture));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read QByteArray by index 2")});
}

TEST(UserToImportSerializerTest, IdListsBecomeSets)
{
    const UserToImport user(QStringLiteral("imp"), QString(), UserStatus::Active, false, UserProperties(),
                            FlatSet<qint64>(QList<qint64>{5, 3, 5}), FlatSet<qint64>(QList<qint64>{9, 9}));
    UserToImport read;
    ASSERT_TRUE(UserToImportSerializer::fromByteArray(UserToImportSerializer::toByteArray(user), &read));
    // FlatSet drops repeats and sorts, so {5, 3, 5} becomes {3, 5} and {9, 9} becomes {9}.
    EXPECT_EQ(read.memberRoomIds().values(), (QList<qint64>{3, 5}));
    EXPECT_EQ(read.moderatorRoomIds().values(), (QList<qint64>{9}));
    EXPECT_EQ(read, user);
    // The debug text leaves the password out.
    EXPECT_FALSE(read.toString().contains(QLatin1String("m_password=")));
}

// The list reader fails on anything it cannot read, with a log record, and
// leaves its output as it was.
TEST(UserToImportSerializerTest, ListReaderRefusesWhatItCannotRead)
{
    const UserToImport user(QStringLiteral("a"), QStringLiteral("p"), UserStatus::Active, true, UserProperties(),
                            FlatSet<qint64>(), FlatSet<qint64>());
    const QList<UserToImport> before{user};
    QList<UserToImport> out = before;

    // Three inputs, each refused: two good records followed by a qint64, bytes that do not form an
    // ArgList, and a good record followed by a byte value that is not a valid record.
    ArgList trailingInt64;
    trailingInt64.append(UserToImportSerializer::toByteArray(user));
    trailingInt64.append(UserToImportSerializer::toByteArray(user));
    trailingInt64.append(qint64(3));
    ArgList badRecord;
    badRecord.append(UserToImportSerializer::toByteArray(user));
    badRecord.append(QByteArray::fromHex("0605000000"));

    const QByteArray inputs[] = {trailingInt64.toByteArray(), QByteArray::fromHex("ff"), badRecord.toByteArray()};
    for (const QByteArray& input : inputs) {
        test_support::LogCapture log;
        EXPECT_FALSE(UserToImportSerializer::fromByteArray(input, &out)) << input.toHex().toStdString();
        EXPECT_EQ(out, before);
        // Each refusal writes exactly one log record and leaves out holding its earlier single
        // user.
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join('|').toStdString();
    }
    QList<UserToImport> read;
    // Two equal records read as two, so the list keeps repeats, unlike a FlatSet.
    ASSERT_TRUE(UserToImportSerializer::fromByteArray(UserToImportSerializer::toByteArray(QList<UserToImport>{user, user}), &read));
    EXPECT_EQ(read.size(), 2);
}

TEST(NetworkMessageUtilTest, MapsAreWrittenInKeyOrder)
{
    QMap<qint64, QByteArray> bytesMap;
    bytesMap.insert(9, "nine");
    bytesMap.insert(1, "one");
    QMap<qint64, QByteArray> readBytes;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(NetworkMessageUtil::toByteArray(bytesMap), &readBytes));
    EXPECT_EQ(readBytes, bytesMap);
    // Entries inserted as 9 then 1 are written in key order, so the ArgList texts of the original
    // and the read map match.
    EXPECT_EQ(NetworkMessageUtil::toArgs(bytesMap).toString(), NetworkMessageUtil::toArgs(readBytes).toString());

    ArgList repeated;
    repeated.append(qint64(7));
    repeated.append(QByteArray("A"));
    repeated.append(qint64(7));
    repeated.append(QByteArray("B"));
    // The values are pairs of key and bytes. For the repeated key 7, the later value B is kept.
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(repeated.toByteArray(), &readBytes));
    EXPECT_EQ(readBytes.value(7), "B");
    // Dropping the last value leaves a key without bytes, and the read fails with "Wrong args:".
    repeated.removeLast();
    test_support::LogCapture log;
    EXPECT_FALSE(NetworkMessageUtil::fromByteArray(repeated.toByteArray(), &readBytes));
    EXPECT_TRUE(log.messages().first().startsWith(QLatin1String("Wrong args:")));
}

TEST(NetworkMessageUtilTest, IdToTimeMapRawForm)
{
    QMap<qint64, qint64> times;
    times.insert(5, 50);
    times.insert(2, 20);
    const QByteArray bytes = NetworkMessageUtil::toByteArray(times);
    // Each entry takes a fixed 16 bytes, so two entries make 32.
    ASSERT_EQ(bytes.size(), 32);
    EXPECT_EQ(bytes.left(16), QByteArray::fromHex("0200000000000000" "1400000000000000"));
    QMap<qint64, qint64> read;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(bytes, &read));
    EXPECT_EQ(read, times);

    // Lengths that are not a multiple of 16, here 24 and 17, fail with the length in the log.
    for (const int length : {24, 17}) {
        test_support::LogCapture log;
        EXPECT_FALSE(NetworkMessageUtil::fromByteArray(QByteArray(length, 0), &read));
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Invalid byteArray.length(): %1").arg(length)});
    }
    QMap<qint64, qint64> first;
    first.insert(7, 1);
    QMap<qint64, qint64> second;
    second.insert(7, 2);
    // Two maps written back to back read as one. For the repeated key 7 the first value 1 is kept,
    // the opposite of the byte map above.
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(NetworkMessageUtil::toByteArray(first) + NetworkMessageUtil::toByteArray(second), &read));
    EXPECT_EQ(read.value(7), 1);
}

TEST(NetworkMessageUtilTest, PresenceMapIgnoresAShortRest)
{
    QMap<qint64, PresenceStatus> presence;
    presence.insert(3, PresenceStatus::Away);
    presence.insert(1, PresenceStatus::Available);
    QByteArray bytes = NetworkMessageUtil::toByteArray(presence);
    // Two entries fill 18 bytes, so each entry takes 9.
    ASSERT_EQ(bytes.size(), 18);
    // Two trailing bytes, fewer than an entry, are ignored, and 8 bytes alone give an empty map
    // with success. The 16-byte time map, by contrast, rejects a ragged length.
    bytes += QByteArray(2, 'r');
    QMap<qint64, PresenceStatus> read;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(bytes, &read));
    EXPECT_EQ(read, presence);
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(QByteArray(8, 1), &read));
    EXPECT_TRUE(read.isEmpty());
}

TEST(NetworkMessageUtilTest, RelationsPagesAndChart)
{
    UserToRoomRelation relation;
    test_support::LogCapture log;
    // For a relation, empty bytes are not a null record: they fail as a wrong argument count.
    EXPECT_FALSE(NetworkMessageUtil::fromByteArray(QByteArray(), &relation));
    EXPECT_TRUE(log.messages().first().startsWith(QLatin1String("Wrong args:")));

    const EntityPageList pages{EntityPage(1, 10, "c1"), EntityPage(11, 20, "c2")};
    EntityPageList readPages;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(NetworkMessageUtil::toByteArray(pages), &readPages));
    EXPECT_EQ(QList<EntityPage>(readPages), QList<EntityPage>(pages));

    ArgList badPages;
    badPages.append(NetworkMessageUtil::toByteArray(pages.first()));
    badPages.append(qint64(1));
    // A qint64 sits where the second page's bytes belong, so the read fails and readPages keeps
    // its two pages.
    EXPECT_FALSE(NetworkMessageUtil::fromByteArray(badPages.toByteArray(), &readPages));
    EXPECT_EQ(readPages.size(), 2);

    QMap<qint64, qint64> userTimes;
    userTimes.insert(1, 100);
    const UsersToRoomsChart chart(1, userTimes, QMap<qint64, qint64>(),
                                  UserToRoomRelationSet(QList<UserToRoomRelation>{
                                      UserToRoomRelation(1, 4, UserToRoomRelationProperties())}));
    UsersToRoomsChart readChart;
    ASSERT_TRUE(NetworkMessageUtil::fromByteArray(NetworkMessageUtil::toByteArray(chart), &readChart));
    EXPECT_EQ(readChart.toString(), chart.toString());

    ArgList badChart;
    badChart.append(qint64(1));
    badChart.append(QByteArray());
    badChart.append(QByteArray(8, 0));
    badChart.append(QByteArray());
    log.clear();
    // The chart is an id and three byte arrays. The 8 zero bytes are not a whole 16-byte time
    // entry, so the inner reader logs the length and the outer reader then logs "Wrong args:", two
    // records in all.
    EXPECT_FALSE(NetworkMessageUtil::fromByteArray(badChart.toByteArray(), &readChart));
    ASSERT_EQ(log.messages().size(), 2);
    EXPECT_EQ(log.messages().at(0), "Invalid byteArray.length(): 8");
    EXPECT_TRUE(log.messages().at(1).startsWith(QLatin1String("Wrong args:")));
}

TEST(VideoFrameSerializersTest, ScalableFrameLayersKeepTheirOrder)
{
    EXPECT_TRUE(SvcVideoFrameSerializer::toByteArray(SvcVideoFrame()).isEmpty());
    SvcVideoFrame read(1, false, {}, QSize(1, 1));
    // Empty bytes turn a filled frame into the null frame.
    ASSERT_TRUE(SvcVideoFrameSerializer::fromByteArray(QByteArray(), &read));
    EXPECT_TRUE(read.isNull());

    ArgList noLayers;
    ASSERT_TRUE(ArgList::fromByteArray(SvcVideoFrameSerializer::toByteArray(SvcVideoFrame(4, true, {}, QSize(2, 3))), &noLayers));
    // With no layers a frame writes four values, and each layer adds three (size, number and
    // data), so two layers make 10.
    EXPECT_EQ(noLayers.size(), 4);

    const SvcVideoFrame frame(5, true,
                              {SvcVideoFrameLayer(QSize(320, 240), 7, "low"), SvcVideoFrameLayer(QSize(640, 480), 8, "high")},
                              QSize(640, 480));
    const QByteArray bytes = SvcVideoFrameSerializer::toByteArray(frame);
    ArgList args;
    ASSERT_TRUE(ArgList::fromByteArray(bytes, &args));
    EXPECT_EQ(args.size(), 10);
    ASSERT_TRUE(SvcVideoFrameSerializer::fromByteArray(bytes, &read));
    ASSERT_EQ(read.layers().size(), 2);
    EXPECT_EQ(read.layers().at(0).number(), 7);
    EXPECT_EQ(read.layers().at(1).encodedData(), "high");

    ArgList threeAnnounced;
    threeAnnounced.append(qint32(1));
    threeAnnounced.append(true);
    threeAnnounced.append(qint32(3));
    for (const SvcVideoFrameLayer& layer : frame.layers()) {
        threeAnnounced.append(layer.size());
        threeAnnounced.append(layer.number());
        threeAnnounced.append(layer.encodedData());
    }
    threeAnnounced.append(QSize(1, 1));
    test_support::LogCapture log;
    // The count says 3 but only two layers follow before the final size. The read fails without a
    // log, and read keeps the earlier frame with sequence 5.
    EXPECT_FALSE(SvcVideoFrameSerializer::fromByteArray(threeAnnounced.toByteArray(), &read));
    EXPECT_EQ(read.sequenceNumber(), 5);
    EXPECT_TRUE(log.messages().isEmpty());

    ArgList negative;
    negative.append(qint32(1));
    negative.append(false);
    negative.append(qint32(-1));
    negative.append(QSize(9, 9));
    // A negative count reads as no layers and succeeds, taking the size that follows.
    ASSERT_TRUE(SvcVideoFrameSerializer::fromByteArray(negative.toByteArray(), &read));
    EXPECT_TRUE(read.layers().isEmpty());
    EXPECT_EQ(read.originalSize(), QSize(9, 9));

    ArgList huge;
    huge.append(qint32(1));
    huge.append(false);
    huge.append(qint32(0x7FFFFFFF));
    // A count of 0x7FFFFFFF with no layers behind it fails.
    EXPECT_FALSE(SvcVideoFrameSerializer::fromByteArray(huge.toByteArray(), &read));
}

TEST(VideoFrameSerializersTest, PlainFrameRoundTripAndFailure)
{
    const TalmexVideoFrame frame(VideoCodingFormat::H265, "data", 1, true, 40, 80, 70, QSize(1, 1000), "aux");
    TalmexVideoFrame read;
    ASSERT_TRUE(VideoFrameSerializer::fromByteArray(VideoFrameSerializer::toByteArray(frame), &read));
    EXPECT_EQ(read.toString(), frame.toString());
    EXPECT_TRUE(VideoFrameSerializer::toByteArray(TalmexVideoFrame()).isEmpty());
    test_support::LogCapture log;
    // Two bytes that do not form a frame fail without a log, and read keeps its earlier data.
    EXPECT_FALSE(VideoFrameSerializer::fromByteArray(QByteArray::fromHex("0201"), &read));
    EXPECT_EQ(read.encodedData(), "data");
    EXPECT_TRUE(log.messages().isEmpty());
}
