/*
 * Tests the limits applied to client input. clientInputBoundsViolation must return an empty string
 * when every member of a request is at its bound, and otherwise a message naming the member, its
 * size and the bound. NetworkMessage::createFromByteArray must refuse argument lists holding too
 * many values, messages above the size bound given by the caller, and compressed media whose
 * announced size exceeds a frame. Helpers in the anonymous namespace build requests whose members
 * have chosen sizes, and table-driven cases check each one, printing the case name on failure.
 * LogCapture checks that each refused decode logs exactly one expected line.
 */
#include "ClientInputBounds.h"
#include "NetworkMessage.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "user/UserProperties.h"
#include "video/SvcVideoFrame.h"
#include "video/SvcVideoFrameLayer.h"
#include "video/TalmexVideoFrame.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"
#include "serialization/RawBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace client_server_protocol;

namespace {

// Returns the ids 1 to count in order, so the values are distinct and the list has count entries;
// a count of zero or less gives an empty list.
QList<qint64> idList(qint64 count)
{
    QList<qint64> ids;
    for (qint64 id = 1; id <= count; ++id)
        ids.append(id);
    return ids;
}

// A scalable video frame whose layers hold the sizes given.
SvcVideoFrame svcFrame(const QList<qsizetype>& layerSizes)
{
    // Each layer's index is the number of layers already added (0, 1, 2, …), and its data holds
    // the given number of bytes. The frame's byte total is therefore the sum of layerSizes, so
    // {MaxMediaBytes/2, MaxMediaBytes/2, 1} is one byte over the media bound.
    QList<SvcVideoFrameLayer> layers;
    for (const qsizetype size : layerSizes)
        layers.append(SvcVideoFrameLayer(QSize(16, 16), int(layers.size()), QByteArray(size, 'l')));
    return SvcVideoFrame(1, true, layers, QSize(16, 16));
}

// The frame carries encodedSize bytes of picture data and auxiliarySize bytes of auxiliary data,
// and the bound counts both. So (MaxMediaBytes - 10, 10) sits exactly at the bound and
// (MaxMediaBytes, 1) is one byte over. The other constructor arguments are fixed.
TalmexVideoFrame cameraFrame(qsizetype encodedSize, qsizetype auxiliarySize)
{
    return TalmexVideoFrame(VideoCodingFormat::fromInt(1), QByteArray(encodedSize, 'v'), 0, true, 1, 2, 3,
                            QSize(1, 1000), QByteArray(auxiliarySize, 'x'));
}

// Builds a request with a text of textLength characters and properties of propertiesSize bytes, so
// each of these two bounds can be tested while the other stays small.
CreateTextMessageRequest textMessage(qsizetype textLength, qsizetype propertiesSize)
{
    return CreateTextMessageRequest(1, 2, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                    QString(textLength, QLatin1Char('t')), QByteArray(propertiesSize, 'p'));
}

// Profile fields whose strings hold `length` characters together, spread
// over a field and a list, with `phoneCount` phone numbers.
SetUserProfileFieldsRequest profileFields(qsizetype length, qsizetype phoneCount)
{
    UserProperties fields;
    // Splits length over two fields so the total is exactly length: 65537 gives 32768 characters
    // here and 32769 in the address below. This tests that the bound applies to the sum rather
    // than to each field.
    fields.m_jobDescription = QString(length / 2, QLatin1Char('j'));
    fields.m_postalAddresses = {QString(length - length / 2, QLatin1Char('a'))};
    // The phone numbers are empty strings, so they add list entries but no characters, which lets
    // the entry bound be tested apart from the character bound.
    for (qsizetype i = 0; i < phoneCount; ++i)
        fields.m_phoneNumbers.append(QString());
    return SetUserProfileFieldsRequest(1, 2, fields);
}

// An import of `count` records, the last one changed by `change`.
ImportUsersRequest importOf(qsizetype count, const std::function<void(QString&, QString&, UserProperties&,
                                                                      FlatSet<qint64>&, FlatSet<qint64>&)>& change = {})
{
    QList<UserToImport> records;
    for (qsizetype i = 0; i < count; ++i) {
        // The "user%1" names make each record's name distinct, and all of them stay far below the
        // name bound.
        QString userName = QStringLiteral("user%1").arg(i);
        QString password;
        UserProperties properties;
        FlatSet<qint64> memberRoomIds;
        FlatSet<qint64> moderatorRoomIds;
        // Only the last record is changed, so a violation names index count - 1; importOf(3, …)
        // reports usersToImport[2]. With a count of zero, change is never called.
        if (change && i == count - 1)
            change(userName, password, properties, memberRoomIds, moderatorRoomIds);
        records.append(UserToImport(userName, password, UserStatus::Active, false, properties, memberRoomIds,
                                    moderatorRoomIds));
    }
    return ImportUsersRequest(1, UsersToImport(records));
}

} // namespace

// Each member of every record of a user import keeps to the bound it has in
// the requests that create a user and set a profile, and the records are
// bounded in number; the violation names the record and its member.
TEST(ClientInputBoundsTest, UserImportRecordsAreBoundedMemberByMember)
{
    using B = ClientInputBounds;
    // Each case pairs a request with its expected violation text, and an empty text means the
    // request passes. The sizes in the texts come from the bounds: a name bound of 1024, a string
    // and profile bound of 65536, and a list bound of 1000.
    const struct {
        const char* name;
        ImportUsersRequest request;
        const char* expected;
    } cases[] = {
        {"records at their bound", importOf(B::MaxUsersToImport), ""},
        {"records beyond", importOf(B::MaxUsersToImport + 1),
         "usersToImport holds 10001 records; at most 10000 are allowed"},
        {"a long user name", importOf(3, [](QString& name, auto&, auto&, auto&, auto&) {
             name = QString(B::MaxNameLength + 1, QLatin1Char('n'));
         }),
         "usersToImport[2].userName holds 1025 characters; at most 1024 are allowed"},
        {"a long password", importOf(2, [](auto&, QString& password, auto&, auto&, auto&) {
             // The password is checked against the string bound of 65536, and 400000 is far past
             // it.
             password = QString(400000, QLatin1Char('p'));
         }),
         "usersToImport[1].password holds 400000 characters; at most 65536 are allowed"},
        {"a long profile", importOf(1, [](auto&, auto&, UserProperties& properties, auto&, auto&) {
             // Profile properties are measured in characters over all their strings, as in the
             // profile request.
             properties.m_jobDescription = QString(1000000, QLatin1Char('j'));
         }),
         "usersToImport[0].properties holds 1000000 characters; at most 65536 are allowed"},
        {"many rooms to join", importOf(1, [](auto&, auto&, auto&, FlatSet<qint64>& memberRoomIds, auto&) {
             memberRoomIds = FlatSet<qint64>(idList(200000));
         }),
         "usersToImport[0].memberRoomIds holds 200000 entries; at most 1000 are allowed"},
        {"many rooms to moderate", importOf(1, [](auto&, auto&, auto&, auto&, FlatSet<qint64>& moderatorRoomIds) {
             // One entry past the list bound, so this case pins the limit exactly, while the
             // member rooms case above uses a count far over it.
             moderatorRoomIds = FlatSet<qint64>(idList(B::MaxListLength + 1));
         }),
         "usersToImport[0].moderatorRoomIds holds 1001 entries; at most 1000 are allowed"},
    };
    // An empty expected text shows that a request at every bound passes and that the check reports
    // no violation.
    for (const auto& c : cases)
        EXPECT_EQ(clientInputBoundsViolation(c.request), QString::fromUtf8(c.expected)) << c.name;
}

// Each kind of member has its bound: texts, names, other strings, the
// properties of a text message and every list; the violation names the
// member and the bound, and a message at its bounds passes.
TEST(ClientInputBoundsTest, EachKindOfMemberHasItsBound)
{
    using B = ClientInputBounds;
    // Each case holds a lambda, so request types with different classes can share one table and
    // each request is built only when its case runs.
    const struct {
        const char* name;
        std::function<QString()> violation;
        const char* expected;
    } cases[] = {
        {"text at its bound", [] { return clientInputBoundsViolation(textMessage(B::MaxTextMessageTextLength, 10)); }, ""},
        {"text beyond", [] { return clientInputBoundsViolation(textMessage(B::MaxTextMessageTextLength + 1, 10)); },
         "text holds 1000001 characters; at most 1000000 are allowed"},
        {"properties beyond",
         [] { return clientInputBoundsViolation(textMessage(10, B::MaxTextMessagePropertiesSize + 1)); },
         "properties holds 1048577 bytes; at most 1048576 are allowed"},
        {"file name beyond",
         [] {
             return clientInputBoundsViolation(
                 CreateAttachmentRequest(1, 2, 3, QString(B::MaxNameLength + 1, QLatin1Char('n')), 4));
         },
         "fileName holds 1025 characters; at most 1024 are allowed"},
        {"room name at its bound",
         [] { return clientInputBoundsViolation(RenamePublicRoomRequest(1, 2, QString(B::MaxNameLength, QLatin1Char('r')))); },
         ""},
        {"password beyond (a member without a label)",
         [] {
             // The login password has no member label, so its violation says "a value" but still
             // gives the string bound.
             return clientInputBoundsViolation(LoginRequest(1, QStringLiteral("u"), QString(B::MaxStringLength + 1, QLatin1Char('p')),
                                                            ClientType::LinuxDesktop, QString(), false));
         },
         "a value holds 65537 characters; at most 65536 are allowed"},
        {"ids at their bound",
         [] { return clientInputBoundsViolation(TextMessagesRequest(1, FlatSet<qint64>(idList(B::MaxListLength)))); }, ""},
        {"ids beyond",
         [] { return clientInputBoundsViolation(TextMessagesRequest(1, FlatSet<qint64>(idList(B::MaxListLength + 1)))); },
         "textMessageIds holds 1001 entries; at most 1000 are allowed"},
        {"id list beyond",
         [] {
             // A plain QList of ids is limited to the same entry count as the FlatSet in the case
             // before.
             return clientInputBoundsViolation(
                 SetTextMessagesReadTimestampsRequest(1, idList(B::MaxListLength + 1), QList<qint64>()));
         },
         "textMessageIds holds 1001 entries; at most 1000 are allowed"},
        {"profile fields at their bound",
         [] { return clientInputBoundsViolation(profileFields(B::MaxUserProfileLength, B::MaxListLength)); }, ""},
        {"profile fields beyond, spread over fields and lists",
         [] { return clientInputBoundsViolation(profileFields(B::MaxUserProfileLength + 1, 0)); },
         "userProfileFields holds 65537 characters; at most 65536 are allowed"},
        {"a profile list beyond",
         [] { return clientInputBoundsViolation(profileFields(10, B::MaxListLength + 1)); },
         "userProfileFields holds 1001 entries; at most 1000 are allowed"},
        {"a file chunk within its bound",
         [] { return clientInputBoundsViolation(AppendAttachmentChunkRequest(1, 2, 0, QByteArray(3000000, 'c'))); }, ""},
        {"a file chunk beyond",
         [] {
             return clientInputBoundsViolation(AppendAttachmentChunkRequest(1, 2, 0, QByteArray(B::MaxMediaBytes + 1, 'c')));
         },
         "chunkData holds 8388609 bytes; at most 8388608 are allowed"},
        {"call id at its bound",
         [] { return clientInputBoundsViolation(StartCallRequest(1, QByteArray(B::MaxIdBytes, 'i'), 2, 3)); }, ""},
        {"call id beyond, on a call start",
         [] { return clientInputBoundsViolation(StartCallRequest(1, QByteArray(B::MaxIdBytes + 1, 'i'), 2, 3)); },
         "callId holds 257 bytes; at most 256 are allowed"},
        {"call id beyond, on a call end",
         [] { return clientInputBoundsViolation(EndCallRequest(1, QByteArray(20000000, 'i'))); },
         "callId holds 20000000 bytes; at most 256 are allowed"},
        {"push key at its bound",
         [] { return clientInputBoundsViolation(SetPushNotificationEncryptionKeyRequest(1, QByteArray(B::MaxKeyBytes, 'k'))); },
         ""},
        {"push key beyond",
         [] {
             return clientInputBoundsViolation(SetPushNotificationEncryptionKeyRequest(1, QByteArray(B::MaxKeyBytes + 1, 'k')));
         },
         "encryptionKey holds 4097 bytes; at most 4096 are allowed"},
        {"any other byte field beyond (remote-control input of its own byte type)",
         [] {
             // Bytes of the OpaqueBytes type use the general byte bound of 65536, not the media,
             // id or key bounds.
             return clientInputBoundsViolation(RemoteUserInputEvent(1, 2, 3, OpaqueBytes(QByteArray(B::MaxBytesLength + 1, 'e'))));
         },
         "eventData holds 65537 bytes; at most 65536 are allowed"},
        {"scalable video at its bound, over its layers",
         [] { return clientInputBoundsViolation(TransmitSvcVideoFrameRequest(1, svcFrame({B::MaxMediaBytes / 2, B::MaxMediaBytes / 2}))); },
         ""},
        {"scalable video beyond, over its layers",
         [] {
             return clientInputBoundsViolation(
                 TransmitSvcVideoFrameRequest(1, svcFrame({B::MaxMediaBytes / 2, B::MaxMediaBytes / 2, 1})));
         },
         "svcVideoFrame holds 8388609 bytes; at most 8388608 are allowed"},
        {"camera video at its bound", [] { return clientInputBoundsViolation(TransmitVideoFrameRequest(1, cameraFrame(B::MaxMediaBytes - 10, 10))); },
         ""},
        {"camera video beyond, with its auxiliary data",
         [] { return clientInputBoundsViolation(TransmitVideoFrameRequest(1, cameraFrame(B::MaxMediaBytes, 1))); },
         "videoFrame holds 8388609 bytes; at most 8388608 are allowed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.violation(), QString::fromUtf8(c.expected)) << c.name;
}

// Arguments that hold more values than the bound (nested ones counted) are
// refused before the class reads them; before log-in a connection passes a
// far smaller size bound, which holds for compressed and plain arguments.
TEST(ClientInputBoundsTest, DecodingIsBoundedByValueCountAndSize)
{
    ArgList oneBool;
    oneBool.append(true);
    ArgList nested;
    nested.append(qint32(1));
    ArgList inner;
    // Decodes MaxArgsValueCount concatenated one-bool encodings into inner, which relies on
    // concatenated serializations decoding as one list of those values. The outer list then has
    // only two top-level entries, but with nested values counted its total goes past the bound.
    ArgList::fromByteArray(oneBool.toByteArray().repeated(NetworkMessage::MaxArgsValueCount), &inner);
    nested.append(inner);
    // The first input exceeds the value count at the top level by one, and the second exceeds it
    // only through nesting.
    for (const QByteArray& args : {oneBool.toByteArray().repeated(NetworkMessage::MaxArgsValueCount + 1), nested.toByteArray()}) {
        test_support::LogCapture log;
        // Places the compressed arguments after a fixed four-byte header, which is the same header
        // for both inputs.
        const QByteArray frame = QByteArray::fromHex("007f4600") + qCompress(args);
        EXPECT_EQ(std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(frame)), nullptr);
        // Exactly one log line is expected, showing the refusal comes from creating the arguments.
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot create args")});
    }

    const CreateTextMessageRequest small = textMessage(100, 0);
    // A text as long as the pre-login size bound makes the plain encoding exceed it. Compressed, a
    // run of one character shrinks far below it, so a refusal in the compressed case shows the
    // bound applies to the inflated arguments.
    const CreateTextMessageRequest beyond = textMessage(NetworkMessage::MaxPreLoginMessageSize, 0);
    for (const bool isCompressed : {false, true}) {
        test_support::LogCapture log;
        EXPECT_NE(std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(
                      small.toByteArray(isCompressed), NetworkMessage::MaxPreLoginMessageSize)),
                  nullptr);
        EXPECT_EQ(std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(
                      beyond.toByteArray(isCompressed), NetworkMessage::MaxPreLoginMessageSize)),
                  nullptr);
        // Without the pre-login bound, the same large message is read, so only the size bound
        // refused it above.
        EXPECT_NE(std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(beyond.toByteArray(isCompressed))),
                  nullptr);
        // Of the three decodes in each pass, only the refused one is expected to log.
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join('|').toStdString();
    }
}

// A type that no writer compresses travels whole in one frame: its
// compressed form may announce no more than a frame carries, and is refused
// before it is inflated; a compressible type may announce the caller's bound.
TEST(ClientInputBoundsTest, MediaAnnouncingMoreThanAFrameAreRefusedBeforeInflating)
{
    // Assembles the compressed form by hand: the mark, the type value, then the compressed
    // arguments. This gives media types a compressed encoding to test even though no writer
    // compresses them.
    const auto compressedForm = [](const NetworkMessage& message) -> QByteArray {
        QByteArray bytes;
        RawBytes::appendInt16(&bytes, qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark));
        RawBytes::appendInt16(&bytes, qint16(message.type().value()));
        return bytes + qCompress(message.toArgs().toByteArray());
    };
    // One byte more than a frame's data carries.
    const qsizetype beyond = NetworkMessage::MaxFrameDataLength + 1;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool isRead;
    };
    const Case cases[] = {
        {"scalable video", compressedForm(TransmitSvcVideoFrameRequest(1, svcFrame({beyond}))), false},
        {"camera video", compressedForm(TransmitVideoFrameRequest(1, cameraFrame(beyond, 0))), false},
        {"audio", compressedForm(TransmitAudioFrameCommand(QByteArray(beyond, 'a'))), false},
        {"scalable video within a frame", compressedForm(TransmitSvcVideoFrameRequest(1, svcFrame({1000000}))), true},
        {"a compressible type", compressedForm(AppendAttachmentChunkRequest(1, 2, 0, QByteArray(beyond, 'c'))), true},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(c.bytes));
        EXPECT_EQ(message != nullptr, c.isRead) << c.name;
        // Only the refused cases check the log, and their single line must begin with the
        // announced-size message.
        if (!c.isRead) {
            ASSERT_EQ(log.messages().size(), 1) << c.name;
            EXPECT_TRUE(log.messages().first().startsWith(QLatin1String("Compressed args announce too many bytes")))
                << c.name << ": " << log.messages().first().toStdString();
        }
    }
}
