// The creation, listing, paging, synchronisation, health and transfer
// messages: one table of value-built messages that must survive toArgs,
// fromArgs and the factory's bytes, a truncation sweep over their argument
// lists, their debug texts, and the edge cases of single classes.
#include "NetworkMessage.h"
#include "impl/MessageRegistry.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/TextMessageSerializer.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace client_server_protocol;

namespace {

// Builds a plain-text TextMessage from an id and a text. The last two constructor values grow with
// the id (100 + id, 200 + id), so messages with different ids also differ in those fields.
TextMessage sampleTextMessage(qint64 id, const QString& text)
{
    return TextMessage(id, 5, 9, 0, TextMessageType::fromInt(0), TextMarkupType::fromInt(TextMarkupType::TextPlain), text,
                       TextMessageProperties(), 100 + id, 200 + id);
}

// Each of the fifteen fields gets a different value, so a field written or read in the wrong place
// does not go unseen.
TalmexServerHealth sampleHealth()
{
    return TalmexServerHealth(1, 2, 3, 4, 5, 6, 7, 8, 9.5, 10.5, 11.5, 12, 13, 14, 15);
}

User sampleUser(qint64 id)
{
    return User(id, QStringLiteral("user%1").arg(id), QStringLiteral("hash"), UserStatus::Active, false, UserProperties(),
                10, 20);
}

// The four peer sets have different sizes and one is empty, so the groups of five written for a
// summary mix empty and non-empty lists.
UserIntercomSummary sampleSummary(qint64 userId)
{
    return UserIntercomSummary(userId, IntercomPeers({1, 2}), IntercomPeers({3}), IntercomPeers(), IntercomPeers({4}));
}

// Name, size and the second constructor value are derived from the id, so two sample attachments
// with different ids never look alike.
Attachment sampleAttachment(qint64 id)
{
    return Attachment(id, 40 + id, 9, AttachmentState::fromInt(AttachmentState::Initial), QStringLiteral("f%1.txt").arg(id),
                      1000 + id, QByteArray("sum"), AttachmentProperties(), 111, 222);
}

// Both markers are negative, so they can never be taken for a real value count in fewestValues.
constexpr int kEveryPrefixReads = -1;
constexpr int kWholeGroupsOfFive = -2;

// One row of the table that both the round-trip test and the truncation sweep walk.
struct SyncMessageCase {
    const char* name;
    // Returns a new heap message; each test takes ownership by wrapping it in a unique_ptr.
    std::function<NetworkMessage*()> make;
    // Prefixes of the written list shorter than this are refused; longer
    // ones read. kEveryPrefixReads: the class never refuses a list;
    // kWholeGroupsOfFive: the request id and whole groups of five read.
    int fewestValues;
    // The value-built message's debug text; empty: not checked here.
    QString text;
    // The read message differs from the written one in its debug text only
    // (a documented asymmetry: a null range or an error that does not travel).
    bool textDiffersAfterRead = false;
    // The null form's text when it is not the class name and "[Null]".
    QString nullText = {};
};

// Builds the table anew on each call. Lambdas that capture by value copy checksums, lastModified
// and pages, so make() still works after this function has returned.
QList<SyncMessageCase> syncMessageCases()
{
    // The empty checksum for room 12 shows in the expected text as "12:", with nothing after the
    // colon.
    const QMap<qint64, QByteArray> checksums{{7, QByteArray::fromHex("ab01")}, {12, QByteArray()}};
    const QMap<qint64, qint64> lastModified{{3, 1000}, {7, 2500}};
    EntityPageList pages;
    pages.append(EntityPage(1, 2, QByteArray::fromHex("0102")));
    // Responses built without an error print this NoError fragment; the rows splice it into their
    // expected texts.
    const QString noError = QStringLiteral("m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");
    // The expected texts show the printing rules the rows rely on. Id sets print sorted and
    // without repeats ({5,3,5} as {3,5}, {4,1,4} as {1,4}). Chunk data, pictures and message or
    // attachment sets print only their size. A reversed range such as 7..3 prints as given.
    return {
        {"NudgeEvent", [] { return new NudgeEvent(5, 6); }, 2, "NudgeEvent[m_roomId=5, m_senderUserId=6]"},
        {"CreateAttachmentResponse", [] { return new CreateAttachmentResponse(3, sampleAttachment(1)); }, 3, {}},
        {"AttachmentsResponse",
         [] { return new AttachmentsResponse(3, AttachmentSet({sampleAttachment(2), sampleAttachment(1)})); }, 2,
         "AttachmentsResponse[m_requestId=3, " + noError + ", m_attachments.size()=2]"},
        {"AttachmentIdToLastModifiedResponse",
         [=] { return new AttachmentIdToLastModifiedResponse(3, 9, EntityIdRange(2, 8), lastModified); }, 5,
         "AttachmentIdToLastModifiedResponse[m_requestId=3, " + noError
             + ", m_roomId=9, m_requestedAttachmentIdRange=EntityIdRange[2..8], "
               "m_attachmentIdToLastModifiedMap=EntityIdToLastModifiedMap[3:1000, 7:2500]]"},
        {"AttachmentPagesResponse", [=] { return new AttachmentPagesResponse(3, 9, pages); }, 3, {}},
        {"AttachmentSummaryChecksumsResponse", [=] { return new AttachmentSummaryChecksumsResponse(3, checksums); }, 2,
         "AttachmentSummaryChecksumsResponse[m_requestId=3, " + noError + ", m_roomIdToChecksumMap={7:ab01, 12:}]"},
        {"SetUserPasswordResponse", [] { return new SetUserPasswordResponse(3, ResponseError(), 44); }, 3,
         "SetUserPasswordResponse[m_requestId=3, " + noError + ", m_userId=44]"},
        {"SetUserNameResponse",
         [] { return new SetUserNameResponse(3, ResponseError(QStringLiteral("taken")), 44); }, 3, {}},
        {"CreateUserResponse", [] { return new CreateUserResponse(3, ResponseError(), User()); }, 3, {}},
        {"CreatePrivateRoomResponse", [] { return new CreatePrivateRoomResponse(3, qint64(70)); }, 2,
         "CreatePrivateRoomResponse[m_requestId=3, " + noError + ", m_createdRoomId=70]"},
        {"CreatePublicRoomResponse", [] { return new CreatePublicRoomResponse(3, qint64(71)); }, 3, {}},
        {"UpdateTextMessageResponse", [] { return new UpdateTextMessageResponse(3, qint64(72)); }, 3, {}},
        {"CreateTextMessageResponse", [] { return new CreateTextMessageResponse(3, qint64(73)); }, 3, {}},
        {"TextMessageIdToLastModifiedResponse",
         [=] { return new TextMessageIdToLastModifiedResponse(3, 9, EntityIdRange(), lastModified); }, 5,
         {}, true},
        {"TextMessageSummaryChecksumsResponse",
         [=] { return new TextMessageSummaryChecksumsResponse(3, QMap<qint64, QByteArray>()); }, 2,
         "TextMessageSummaryChecksumsResponse[m_requestId=3, " + noError + ", m_roomIdToChecksumMap={}]"},
        {"TextMessagePagesRequest", [] { return new TextMessagePagesRequest(3, 9, 25); }, 2,
         "TextMessagePagesRequest[isNull()=false, requestId()=3, m_roomId=9, m_textMessagesPerPage=25]", true,
         "TextMessagePagesRequest[isNull()=true, requestId()=0, m_roomId=0, m_textMessagesPerPage=0]"},
        {"LatestTextMessagesInRoomRequest", [] { return new LatestTextMessagesInRoomRequest(3, 9, 100, 50); }, 4,
         "LatestTextMessagesInRoomRequest[requestId()=3, m_roomId=9, m_greaterThanTextMessageId=100, "
         "m_maxTextMessagesLimit=50]"},
        {"LatestTextMessagesInRoomResponse",
         [] {
             // The two messages are given out of id order; only the set's size, 2, appears in the
             // expected text.
             return new LatestTextMessagesInRoomResponse(
                 3, 9, TextMessageSet({sampleTextMessage(2, "b"), sampleTextMessage(1, "a")}),
                 AttachmentSet({sampleAttachment(1)}));
         },
         5, "LatestTextMessagesInRoomResponse[m_requestId=3, " + noError
                + ", m_roomId=9, m_textMessages.size()=2, m_attachments.size()=1]"},
        {"TextMessagesRequest", [] { return new TextMessagesRequest(3, FlatSet<qint64>{9, 3}); }, 2,
         "TextMessagesRequest[requestId()=3, m_textMessageIds.size()=2]"},
        {"TextMessagesResponse", [] { return new TextMessagesResponse(3, TextMessageSet(sampleTextMessage(4, "x"))); }, 2,
         {}},
        {"ServerHealthResponse",
         [] { return new ServerHealthResponse(3, sampleHealth(), "1.2", 21, 21, 5000, 6, 4); }, 5, {}},
        {"SimulateServerCrashRequest", [] { return new SimulateServerCrashRequest(3, 1); }, kEveryPrefixReads,
         "SimulateServerCrashRequest[requestId()=3, m_crashThreadType=1]"},
        {"SimulateServerCrashResponse", [] { return new SimulateServerCrashResponse(3, ResponseError()); }, 2,
         "SimulateServerCrashResponse[m_requestId=3, " + noError + "]"},
        {"PingRequest", [] { return new PingRequest(3, 1000, 20); }, 2,
         "PingRequest[requestId()=3, m_clientTimestampUtcInMillis=1000, m_previousRoundTripTimeInMillis=20]"},
        {"PingResponse", [] { return new PingResponse(3, 1000, 2000); }, 2, {}},
        {"InitConnectionRequest", [] { return new InitConnectionRequest(3, QByteArray(20, 's')); }, 2,
         "InitConnectionRequest[requestId()=3, m_userSessionId.size()=20]"},
        {"InitConnectionResponse",
         [] { return new InitConnectionResponse(3, InitConnectionResponse::UserSessionNotFoundError); }, 2,
         "InitConnectionResponse[m_requestId=3, " + noError + ", m_status=1]"},
        {"ServerErrorEvent", [] { return new ServerErrorEvent(QStringLiteral("Unhandled case: 248")); }, 1,
         "ServerErrorEvent[m_explanation=Unhandled case: 248]"},
        {"UserIntercomSummariesRequest", [] { return new UserIntercomSummariesRequest(3); }, 1,
         "UserIntercomSummariesRequest[requestId()=3]"},
        {"UserPicturesChecksumRequest", [] { return new UserPicturesChecksumRequest(3); }, 1, {}},
        {"UserPictureRequest", [] { return new UserPictureRequest(3, 44, 5000); }, 3,
         "UserPictureRequest[requestId()=3, m_userId=44, m_userPictureLastModifiedUtcMillis=5000]"},
        {"TextMessageSummaryChecksumsRequest", [] { return new TextMessageSummaryChecksumsRequest(3, 25); }, 1,
         "TextMessageSummaryChecksumsRequest[isNull()=false, requestId()=3, m_textMessagesPerPage=25]", true,
         "TextMessageSummaryChecksumsRequest[isNull()=true, requestId()=0, m_textMessagesPerPage=0]"},
        {"TextMessageIdToLastModifiedRequest",
         [] { return new TextMessageIdToLastModifiedRequest(3, 9, EntityIdRange(7, 3)); }, 4,
         "TextMessageIdToLastModifiedRequest[requestId()=3, m_roomId=9, m_textMessageIdRange=EntityIdRange[7..3]]"},
        {"AttachmentSummaryChecksumsRequest", [] { return new AttachmentSummaryChecksumsRequest(3, 25); }, 1, {}, true},
        {"AttachmentPagesRequest", [] { return new AttachmentPagesRequest(3, 9, 25); }, 2, {}, true},
        {"AttachmentIdToLastModifiedRequest",
         [] { return new AttachmentIdToLastModifiedRequest(3, 9, EntityIdRange(2, 8)); }, 4, {}},
        {"UsersByUserIdsRequest", [] { return new UsersByUserIdsRequest(3, FlatSet<qint64>{4, 1, 4}); }, 2,
         "UsersByUserIdsRequest[requestId()=3, m_userIds={1,4}]"},
        {"RoomsByRoomIdsRequest", [] { return new RoomsByRoomIdsRequest(3, FlatSet<qint64>()); }, 2,
         "RoomsByRoomIdsRequest[requestId()=3, m_roomIds={}]"},
        {"RoomsByRoomIdsResponse",
         [] { return new RoomsByRoomIdsResponse(3, RoomSet(), UserToRoomRelationSet()); }, 3, {}},
        {"UsersByUserIdsResponse", [] { return new UsersByUserIdsResponse(3, UserSet({sampleUser(8), sampleUser(3)})); },
         2, {}},
        {"UserPictureResponse",
         [] {
             return new UserPictureResponse(3, UserPictureResponse::CreatedOrUpdated, 8,
                                            UserPicture(8, QByteArray("png"), UserPictureProperties(), 10, 20));
         },
         4, {}},
        {"UserPicturesChecksumResponse",
         [] { return new UserPicturesChecksumResponse(3, QByteArray::fromHex("0aff"), QByteArray::fromHex("01")); }, 2,
         "UserPicturesChecksumResponse[m_requestId=3, " + noError
             + ", m_byMutualRoomsUserPicturesChecksum=0aff, m_allUserPicturesChecksum=01]"},
        {"UserIntercomSummariesResponse",
         [] { return new UserIntercomSummariesResponse(3, QList<UserIntercomSummary>{sampleSummary(5), sampleSummary(6)}); },
         kWholeGroupsOfFive, {}},
        {"AppendAttachmentChunkRequest", [] { return new AppendAttachmentChunkRequest(3, 9, 4096, QByteArray(100, 'd')); },
         4, "AppendAttachmentChunkRequest[requestId()=3, m_attachmentId=9, m_chunkOffset=4096, m_chunkData.size()=100]"},
        {"AppendAttachmentChunkResponse",
         [] { return new AppendAttachmentChunkResponse(3, 9, AppendAttachmentChunkError::WrongChunkOffsetError); }, 3,
         "AppendAttachmentChunkResponse[m_requestId=3, " + noError
             + ", m_attachmentId=9, m_error.name()=WrongChunkOffsetError]"},
        {"AttachmentChunkRequest", [] { return new AttachmentChunkRequest(3, 9, 4096, 2048); }, 3, {}},
        {"AttachmentChunkResponse",
         [] { return new AttachmentChunkResponse(3, ResponseError(), 9, 4096, QByteArray(10, 'x')); }, 5,
         "AttachmentChunkResponse[m_requestId=3, " + noError + ", m_attachmentId=9, m_offset=4096, m_data.size()=10]"},
        {"SetUserIntercomSummaryRequest",
         [] { return new SetUserIntercomSummaryRequest(3, {5, 3, 5}, {}, {1}, {2, 1}); }, 5,
         "SetUserIntercomSummaryRequest[requestId()=3, m_listenInRoomIds={3,5}, m_talkToRoomIds={}, "
         "m_watchVideoInRoomIds={1}, m_streamVideoToRoomIds={1,2}]"},
        {"SetUserIntercomSummaryResponse", [] { return new SetUserIntercomSummaryResponse(3, ResponseError()); }, 2, {}},
        {"AttachmentThumbnailRequest", [] { return new AttachmentThumbnailRequest(3, 9); }, 2, {}},
        {"AttachmentThumbnailResponse",
         [] { return new AttachmentThumbnailResponse(3, ResponseError(), 9, QByteArray(7, 'j')); }, 4,
         "AttachmentThumbnailResponse[m_requestId=3, " + noError + ", m_attachmentId=9, m_thumbnailImageData.length()=7]"},
        {"SetAttachmentThumbnailRequest", [] { return new SetAttachmentThumbnailRequest(3, 9, QByteArray(7, 'j')); }, 3,
         "SetAttachmentThumbnailRequest[isNull()=false, requestId()=3, m_attachmentId=9, m_thumbnailImageData.length()=7]",
         true,
         "SetAttachmentThumbnailRequest[isNull()=true, requestId()=0, m_attachmentId=0, m_thumbnailImageData.length()=0]"},
        {"SetAttachmentThumbnailResponse", [] { return new SetAttachmentThumbnailResponse(3, ResponseError()); }, 2, {}},
        {"SearchUserRequest", [] { return new SearchUserRequest(3, QStringLiteral("ann")); }, 2,
         "SearchUserRequest[m_searchPhrase=ann]"},
        {"SearchUserResponse", [] { return new SearchUserResponse(3, QList<User>{sampleUser(8), sampleUser(3)}); }, 2,
         "SearchUserResponse[m_requestId=3, " + noError + ", m_foundUsers.size()=2]"},
        {"SetUserPictureRequest", [] { return new SetUserPictureRequest(3, 8, QByteArray(5, 'p'), UserPictureProperties()); },
         4, {}},
        {"SetUserPictureResponse", [] { return new SetUserPictureResponse(3, ResponseError()); }, 2, {}},
        {"PresenceStatusesRequest", [] { return new PresenceStatusesRequest(3, QList<qint64>{3, 5}); }, 1,
         "PresenceStatusesRequest[requestId()=3, m_userIds={3,5}]"},
        {"PresenceStatusesResponse",
         [] {
             // Built with key 7 first; the expected text lists 2 first because QMap keeps its keys
             // sorted.
             return new PresenceStatusesResponse(
                 3, QMap<qint64, PresenceStatus>{{7, PresenceStatus::Available}, {2, PresenceStatus::Offline}});
         },
         2, "PresenceStatusesResponse[m_requestId=3, " + noError + ", m_presenceStatuses={2:Offline, 7:Available}]"},
        {"AttachmentFileInfoRequest", [] { return new AttachmentFileInfoRequest(3, 9); }, 2, {}},
        {"AttachmentFileInfoResponse", [] { return new AttachmentFileInfoResponse(3, 9, true, 4096); }, 4,
         "AttachmentFileInfoResponse[m_requestId=3, " + noError
             + ", m_attachmentId=9, m_isFileExistOnServer=true, m_uploadedPartSize=4096]"},
        {"UpdateAttachmentStateRequest",
         [] { return new UpdateAttachmentStateRequest(3, 9, AttachmentState::ReadyForDownloadFromServerToClient); }, 3,
         "UpdateAttachmentStateRequest[requestId()=3, m_attachmentId=9, "
         "m_attachmentState.name()=ReadyForDownloadFromServerToClient]"},
        {"UpdateAttachmentStateResponse", [] { return new UpdateAttachmentStateResponse(3, ResponseError()); }, 2, {}},
        {"SetAttachmentFileChecksumRequest",
         [] { return new SetAttachmentFileChecksumRequest(3, 9, QByteArray::fromHex("0aff")); }, 3,
         "SetAttachmentFileChecksumRequest[isNull()=false, requestId()=3, m_attachmentId=9, m_attachmentFileChecksum=0aff]",
         true,
         "SetAttachmentFileChecksumRequest[isNull()=true, requestId()=0, m_attachmentId=0, m_attachmentFileChecksum=]"},
        {"SetAttachmentFileChecksumResponse", [] { return new SetAttachmentFileChecksumResponse(3, ResponseError()); }, 2,
         {}},
    };
}

} // namespace

// For each row, the built message must carry the row's type name. Its argument list must survive a
// decode and re-encode byte for byte, the factory must read its full bytes, and its null form must
// print the expected text.
TEST(SyncAndTransferMessagesTest, ValueBuiltMessagesRoundTrip)
{
    for (const SyncMessageCase& row : syncMessageCases()) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetworkMessage> message(row.make());
        // This is an assertion because a wrong name would point the registry lookup below at
        // another class, and every later check would then test the wrong thing.
        ASSERT_EQ(NetworkMessageType(message->type()).name(), QString::fromLatin1(row.name));
        // MessageRegistry gives the decode and nullForm hooks for a type; a type without an entry
        // stops this row here.
        const MessageClassInfo* info = MessageRegistry::find(message->type());
        ASSERT_TRUE(info);
        const ArgList args = message->toArgs();
        const std::unique_ptr<NetworkMessage> read(info->decode(args));
        ASSERT_TRUE(read);
        // Bytes are compared rather than debug texts because the texts print only sizes for sets
        // and data, while the bytes hold every value that travels.
        EXPECT_EQ(read->toArgs().toByteArray(), args.toByteArray());
        // Rows that flag a difference skip only the text comparison; their bytes were already
        // compared above.
        if (!row.textDiffersAfterRead)
            EXPECT_EQ(read->toString(), message->toString());
        if (!row.text.isEmpty())
            EXPECT_EQ(message->toString(), row.text);
        // This path goes through the type prefix and the factory rather than the class's own
        // decode hook, so both ways of reading are covered.
        const std::unique_ptr<NetworkMessage> fromBytes(NetworkMessage::createFromByteArray(message->toByteArray(false)));
        ASSERT_TRUE(fromBytes);
        EXPECT_EQ(fromBytes->toArgs().toByteArray(), args.toByteArray());

        // A null form prints as its class name followed by "[Null]", unless the row gives another
        // text.
        const std::unique_ptr<NetworkMessage> nullForm(info->nullForm());
        EXPECT_EQ(nullForm->toString(), row.nullText.isEmpty() ? QString::fromLatin1(row.name) + "[Null]" : row.nullText);
    }
}

// Drops values from the end one at a time and decodes every shorter prefix, down to the empty
// list. A refused prefix must log exactly one "Wrong args" record holding that prefix's text.
TEST(SyncAndTransferMessagesTest, EveryPrefixIsRefusedOrReadAsItsRowSays)
{
    for (const SyncMessageCase& row : syncMessageCases()) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetworkMessage> message(row.make());
        const MessageClassInfo* info = MessageRegistry::find(message->type());
        ArgList prefix = message->toArgs();
        // removeLast reports false once nothing is left, which ends the loop. The first call
        // already shortens the list, so only strict prefixes are tried; the full list was read in
        // the round-trip test.
        while (prefix.removeLast()) {
            const qint64 count = prefix.size();
            SCOPED_TRACE(count);
            test_support::LogCapture log;
            const std::unique_ptr<NetworkMessage> read(info->decode(prefix));
            // Worked example: UserIntercomSummariesResponse with two summaries writes 1 + 2 × 5 =
            // 11 values, so of the prefixes 10 down to 0 only counts 6 and 1 read. A plain row
            // with fewestValues 3 reads prefixes of 3 or more and refuses 2, 1 and 0.
            const bool reads = row.fewestValues == kEveryPrefixReads
                || (row.fewestValues == kWholeGroupsOfFive ? count >= 1 && (count - 1) % 5 == 0
                                                           : count >= row.fewestValues);
            if (reads) {
                EXPECT_TRUE(read);
            } else {
                EXPECT_FALSE(read);
                // Comparing the exact list also rules out any extra record before or after the
                // refusal.
                EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(prefix.toString())});
            }
        }
    }
}

// CreatePrivateRoomResponse reads a list that stops after its error value and reports id -1
// without logging. The public-room, update and create-text-message responses refuse the same two
// values.
TEST(SyncAndTransferMessagesTest, CreatedIdResponsesAndTheirMissingId)
{
    ArgList idAndError;
    idAndError.append(qint32(4));
    // An empty error value reads as NoError.
    idAndError.append(QByteArray());
    {
        test_support::LogCapture log;
        const CreatePrivateRoomResponse privateRoom = CreatePrivateRoomResponse::fromArgs(idAndError);
        EXPECT_FALSE(privateRoom.isNull());
        EXPECT_EQ(privateRoom.createdRoomId(), -1);
        EXPECT_EQ(privateRoom.error(), ResponseError());
        EXPECT_TRUE(log.messages().isEmpty());
    }
    // The expected record embeds the list's own text, so it matches whatever ArgList::toString
    // prints.
    const QString wrongArgs = QStringLiteral("Wrong args: \"%1\"").arg(idAndError.toString());
    {
        test_support::LogCapture log;
        const CreatePublicRoomResponse publicRoom = CreatePublicRoomResponse::fromArgs(idAndError);
        EXPECT_TRUE(publicRoom.isNull());
        EXPECT_EQ(publicRoom.createdRoomId(), -1);
        // Each further fromArgs call refuses and logs again; only the first record is compared.
        EXPECT_TRUE(UpdateTextMessageResponse::fromArgs(idAndError).isNull());
        EXPECT_EQ(UpdateTextMessageResponse::fromArgs(idAndError).updatedTextMessageId(), -1);
        EXPECT_EQ(CreateTextMessageResponse::fromArgs(idAndError).createdTextMessageId(), -1);
        EXPECT_EQ(log.messages().first(), wrongArgs);
    }

    const ResponseError refused(QStringLiteral("refused"));
    ArgList withText;
    withText.append(qint32(4));
    withText.append(refused.toByteArray());
    // A String where the id belongs does not make the private-room response refuse either. It
    // keeps the error, reports -1 and logs nothing.
    withText.append(QStringLiteral("not an id"));
    test_support::LogCapture log;
    const CreatePrivateRoomResponse lenient = CreatePrivateRoomResponse::fromArgs(withText);
    EXPECT_FALSE(lenient.isNull());
    EXPECT_EQ(lenient.createdRoomId(), -1);
    EXPECT_EQ(lenient.error(), refused);
    EXPECT_TRUE(log.messages().isEmpty());

    // The error forms write the id as -1.
    for (const ArgList& written : {CreatePrivateRoomResponse(4, refused).toArgs(), CreatePublicRoomResponse(4, refused).toArgs(),
                                   UpdateTextMessageResponse(4, refused).toArgs(), CreateTextMessageResponse(4, refused).toArgs()}) {
        // Each error form still writes all three values, with -1 in the id slot at index 2.
        ASSERT_EQ(written.size(), 3);
        qint64 id = 0;
        EXPECT_TRUE(written.getInt64(2, &id));
        EXPECT_EQ(id, -1);
    }
}

// A null range is written as plain numbers, so it reads back as a non-null range that starts at 0.
// No ordering is enforced: the reversed range 7..3 comes back unchanged.
TEST(SyncAndTransferMessagesTest, IdRangeTravelsWithoutItsNullFlag)
{
    const AttachmentIdToLastModifiedResponse written(2, 9, EntityIdRange(), {});
    const AttachmentIdToLastModifiedResponse read = AttachmentIdToLastModifiedResponse::fromArgs(written.toArgs());
    // The null range and the empty map still take their slots, giving five values.
    EXPECT_EQ(written.toArgs().size(), 5);
    EXPECT_FALSE(read.isNull());
    EXPECT_FALSE(read.requestedAttachmentIdRange().isNull());
    EXPECT_EQ(read.requestedAttachmentIdRange().firstEntityId(), 0);

    const TextMessageIdToLastModifiedResponse reversed(2, 9, EntityIdRange(7, 3), {});
    const TextMessageIdToLastModifiedResponse readReversed = TextMessageIdToLastModifiedResponse::fromArgs(reversed.toArgs());
    EXPECT_EQ(readReversed.requestedTextMessageIdRange().firstEntityId(), 7);
    EXPECT_EQ(readReversed.requestedTextMessageIdRange().lastEntityId(), 3);

    // A map of a length that is no multiple of 16 bytes is refused.
    ArgList badMap = reversed.toArgs();
    // The map is the last value. It is replaced by 17 zero bytes: one whole 16-byte entry plus one
    // stray byte.
    badMap.removeLast();
    badMap.append(QByteArray(17, '\0'));
    test_support::LogCapture log;
    EXPECT_TRUE(TextMessageIdToLastModifiedResponse::fromArgs(badMap).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

// The error text in the list is not kept on read: the response holds NoError. An empty attachment
// value reads as a null attachment rather than a refusal.
TEST(SyncAndTransferMessagesTest, CreateAttachmentResponseKeepsNoErrorAndNullAttachment)
{
    ArgList args;
    args.append(qint32(5));
    args.append(ResponseError(QStringLiteral("lost")).toByteArray());
    args.append(QByteArray());
    const CreateAttachmentResponse read = CreateAttachmentResponse::fromArgs(args);
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.error(), ResponseError());
    EXPECT_TRUE(read.attachment().isNull());

    const CreateAttachmentResponse nullAttachment(5, Attachment());
    // Seeded with one byte, so an empty result proves getByteArray wrote to it. A null attachment
    // is written as an empty value.
    QByteArray bytes("x");
    EXPECT_TRUE(nullAttachment.toArgs().getByteArray(2, &bytes));
    EXPECT_TRUE(bytes.isEmpty());
    const CreateAttachmentResponse withAttachment(5, sampleAttachment(3));
    EXPECT_EQ(CreateAttachmentResponse::fromArgs(withAttachment.toArgs()).attachment().toString(),
              sampleAttachment(3).toString());

    // A qint8 where the error value belongs is refused with exactly one record. This slot must
    // hold a ByteArray, even though its contents are dropped.
    ArgList int8Slot;
    int8Slot.append(qint32(5));
    int8Slot.append(qint8(1));
    int8Slot.append(QByteArray());
    test_support::LogCapture log;
    EXPECT_TRUE(CreateAttachmentResponse::fromArgs(int8Slot).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(int8Slot.toString())});
}

// Entity bytes the serializers cannot read make the whole message refused; an empty set or a null
// user is not accepted in their place.
TEST(SyncAndTransferMessagesTest, UnreadableEntityBytesAreRefused)
{
    ArgList attachments;
    attachments.append(qint32(5));
    attachments.append(QByteArray("\x63garbage", 8));
    ArgList user;
    user.append(qint32(5));
    user.append(QByteArray());
    user.append(QByteArray("\x18\xff\xff\xff\x7f", 5));
    test_support::LogCapture log;
    EXPECT_TRUE(AttachmentsResponse::fromArgs(attachments).isNull());
    EXPECT_TRUE(CreateUserResponse::fromArgs(user).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

// A value after the two that NudgeEvent needs is ignored. After both removals only one value is
// left, fewer than its two, and the read is refused.
TEST(SyncAndTransferMessagesTest, NudgeEventIgnoresExtraValues)
{
    ArgList args = NudgeEvent(1, 2).toArgs();
    args.append(QStringLiteral("extra"));
    const NudgeEvent read = NudgeEvent::fromArgs(args);
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.senderUserId(), 2);
    args.removeLast();
    args.removeLast();
    test_support::LogCapture log;
    EXPECT_TRUE(NudgeEvent::fromArgs(args).isNull());
}

TEST(SyncAndTransferMessagesTest, TextMessagePagesAndSummaryCountRules)
{
    // Builds a list of request id and room id, then the given qint32 values and, if asked, a
    // trailing String.
    const auto pagesRequest = [](std::initializer_list<int> tail, bool stringTail = false) {
        ArgList args;
        args.append(qint32(1));
        args.append(qint64(9));
        for (const int value : tail)
            args.append(qint32(value));
        if (stringTail)
            args.append(QStringLiteral("x"));
        return TextMessagePagesRequest::fromArgs(args);
    };
    // The per-page count defaults to 10 when absent. It takes the value when exactly one number
    // follows the room id (25), and falls back to 10 when two numbers follow.
    EXPECT_EQ(pagesRequest({}).textMessagesPerPage(), 10);
    EXPECT_EQ(pagesRequest({25}).textMessagesPerPage(), 25);
    EXPECT_EQ(pagesRequest({25, 7}).textMessagesPerPage(), 10);
    test_support::LogCapture log;
    // A String after the room id refuses the list, and the refused form reports 0 per page, not
    // the default of 10.
    const TextMessagePagesRequest refused = pagesRequest({}, true);
    EXPECT_TRUE(refused.isNull());
    EXPECT_EQ(refused.textMessagesPerPage(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

// Ids travel packed as 8-byte values in one ByteArray. 24 bytes holding 9, 3, 9 read as the set
// {3, 9}, and writing that set gives back 16 bytes in ascending order.
TEST(SyncAndTransferMessagesTest, TextMessageIdsTravelPacked)
{
    ArgList args;
    args.append(qint32(1));
    args.append(QByteArray::fromHex("0900000000000000" "0300000000000000" "0900000000000000"));
    const TextMessagesRequest request = TextMessagesRequest::fromArgs(args);
    EXPECT_EQ(request.textMessageIds().values(), (QList<qint64>{3, 9}));
    QByteArray written;
    EXPECT_TRUE(request.toArgs().getByteArray(1, &written));
    EXPECT_EQ(written, QByteArray::fromHex("0300000000000000" "0900000000000000"));

    ArgList twentyBytes;
    twentyBytes.append(qint32(1));
    // 20 bytes hold two whole ids with 4 bytes left over. The leftover is dropped without a
    // refusal or a record, as the empty-log check below shows.
    twentyBytes.append(QByteArray::fromHex("0100000000000000" "0200000000000000" "ffffffff"));
    test_support::LogCapture log;
    EXPECT_EQ(TextMessagesRequest::fromArgs(twentyBytes).textMessageIds().values(), (QList<qint64>{1, 2}));
    ArgList empty;
    empty.append(qint32(1));
    empty.append(QByteArray());
    // An empty ByteArray gives an empty but non-null request.
    const TextMessagesRequest none = TextMessagesRequest::fromArgs(empty);
    EXPECT_FALSE(none.isNull());
    EXPECT_EQ(none.textMessageIds().size(), 0);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(SyncAndTransferMessagesTest, TextMessageListCapAtItsExactBoundary)
{
    // The written list of messages may grow to exactly TextMessagesCap bytes and no further.
    constexpr int cap = TextMessagesResponse::TextMessagesCap;
    const TextMessage first = sampleTextMessage(1, QString(3000000, QLatin1Char('a')));
    // Each entry in the list takes 5 bytes on top of its serialized message, as these sums assume.
    const qsizetype firstEntry = 5 + TextMessageSerializer::toByteArray(first).size();
    const qsizetype emptySecondEntry = 5 + TextMessageSerializer::toByteArray(sampleTextMessage(2, QString())).size();
    // Worked example: a second text of fittingLength 'b's makes the second entry cap − firstEntry
    // bytes. This holds if each 'b' adds exactly one byte to the serialized size, which the
    // equality to cap below confirms.
    const qsizetype fittingLength = cap - firstEntry - emptySecondEntry;

    // Returns the list written at index 1, and checks that three values are written whether or not
    // messages were left out.
    const auto writtenList = [](const TextMessagesResponse& response) {
        const ArgList args = response.toArgs();
        QByteArray list;
        EXPECT_TRUE(args.getByteArray(1, &list));
        EXPECT_EQ(args.size(), 3);
        return list;
    };
    {
        // The second message ends the list exactly at the cap: it still fits.
        const TextMessagesResponse response(
            1, TextMessageSet({first, sampleTextMessage(2, QString(fittingLength, QLatin1Char('b')))}));
        test_support::LogCapture log;
        const QByteArray list = writtenList(response);
        // A list that exactly fills the cap is written whole, with no warning, and reads back as
        // two messages.
        EXPECT_EQ(list.size(), cap);
        EXPECT_TRUE(log.messages().isEmpty());
        TextMessageSet read;
        EXPECT_TRUE(TextMessageSerializer::fromByteArray(list, &read));
        EXPECT_EQ(read.size(), 2);
    }
    {
        // One byte more and the second message is left out with a warning.
        const TextMessagesResponse response(
            1, TextMessageSet({first, sampleTextMessage(2, QString(fittingLength + 1, QLatin1Char('b'))),
                               sampleTextMessage(3, QStringLiteral("c"))}));
        test_support::LogCapture log;
        // With the second entry one byte too long, the list stops after the first entry. The short
        // third message is dropped too, so writing stops at the first message that overflows
        // instead of skipping over it.
        const QByteArray list = writtenList(response);
        EXPECT_EQ(list.size(), firstEntry);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("2 TextMessages were not serialized due to buffer overflow.")});
        // The response itself still holds all three messages; only its written list is shortened.
        EXPECT_TRUE(response.toString().endsWith(QLatin1String("m_textMessages.size()=3]")));
    }
    {
        // A first message alone past the cap: an empty list, every message left out.
        const TextMessagesResponse response(1, TextMessageSet(sampleTextMessage(1, QString(cap, QLatin1Char('z')))));
        test_support::LogCapture log;
        EXPECT_TRUE(writtenList(response).isEmpty());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("1 TextMessages were not serialized due to buffer overflow.")});
    }
}

TEST(SyncAndTransferMessagesTest, LatestTextMessagesResponseSkipsItsEmptyValue)
{
    // An empty response still writes five values; with the last one removed, the list is refused.
    ArgList args = LatestTextMessagesInRoomResponse(1, 9, TextMessageSet(), AttachmentSet()).toArgs();
    ASSERT_EQ(args.size(), 5);
    ArgList fourValues = args;
    fourValues.removeLast();
    {
        test_support::LogCapture log;
        EXPECT_TRUE(LatestTextMessagesInRoomResponse::fromArgs(fourValues).isNull());
    }
    // Index 3 is replaced either by a String or by a qint32, and the attachment set is appended
    // again. The list reads both ways, so the value at index 3 is not type-checked when reading.
    for (const bool asString : {true, false}) {
        ArgList odd = fourValues;
        odd.remove(3);
        if (asString)
            odd.append(QStringLiteral("anything"));
        else
            odd.append(qint32(5));
        odd.append(AttachmentSerializer::toByteArray(AttachmentSet()));
        EXPECT_FALSE(LatestTextMessagesInRoomResponse::fromArgs(odd).isNull());
    }
}

TEST(SyncAndTransferMessagesTest, ServerHealthResponseTailAndHealthBytes)
{
    const ArgList full = ServerHealthResponse(3, sampleHealth(), "1.2", 21, 21, 5000, 6, 4).toArgs();
    ASSERT_EQ(full.size(), 8);
    // With seven values the list still reads, but uptime and the TCP connection count come back 0.
    // These tail values are taken only when the eighth value is also present.
    ArgList seven = full;
    seven.removeLast();
    const ServerHealthResponse fromSeven = ServerHealthResponse::fromArgs(seven);
    EXPECT_FALSE(fromSeven.isNull());
    EXPECT_EQ(fromSeven.talmexServerUptimeInMillis(), 0);
    EXPECT_EQ(fromSeven.numberOfTcpConnections(), 0);
    const ServerHealthResponse fromEight = ServerHealthResponse::fromArgs(full);
    EXPECT_EQ(fromEight.talmexServerUptimeInMillis(), 5000);
    EXPECT_EQ(fromEight.numberOfUserSessions(), 4);

    // The health value is an empty ByteArray, which the health serializer cannot read, so the
    // whole response is refused.
    ArgList noHealth;
    noHealth.append(qint32(3));
    noHealth.append(QByteArray());
    noHealth.append(QStringLiteral("1.2"));
    noHealth.append(qint16(21));
    noHealth.append(qint16(21));
    test_support::LogCapture log;
    EXPECT_TRUE(ServerHealthResponse::fromArgs(noHealth).isNull());
    // The serialiser's own record comes first.
    ASSERT_FALSE(log.messages().isEmpty());
    EXPECT_EQ(log.messages().last(), QStringLiteral("Cannot create ChatServerHealth from QByteArray"));
}

// SimulateServerCrashRequest reads any list without refusing or logging. An empty list gives id 0
// and type 0. A String in place of the type gives type 0 while keeping the id.
TEST(SyncAndTransferMessagesTest, CrashRequestNeverRefusesAndPingForms)
{
    test_support::LogCapture log;
    const SimulateServerCrashRequest empty = SimulateServerCrashRequest::fromArgs(ArgList());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.requestId(), 0);
    EXPECT_EQ(empty.crashThreadType(), 0);
    ArgList withString;
    withString.append(qint32(4));
    withString.append(QStringLiteral("x"));
    const SimulateServerCrashRequest odd = SimulateServerCrashRequest::fromArgs(withString);
    EXPECT_EQ(odd.requestId(), 4);
    EXPECT_EQ(odd.crashThreadType(), 0);
    EXPECT_TRUE(log.messages().isEmpty());

    // PingResponse with an error writes the request id and two zero timestamps; the error text
    // does not travel.
    ArgList expected;
    expected.append(qint32(8));
    expected.append(qint64(0));
    expected.append(qint64(0));
    EXPECT_EQ(PingResponse(8, ResponseError(QStringLiteral("no"))).toArgs().toByteArray(), expected.toByteArray());
    // InitConnectionResponse with an error writes only the request id and a qint8 status of 3.
    ArgList initError;
    initError.append(qint32(8));
    initError.append(qint8(3));
    EXPECT_EQ(InitConnectionResponse(8, ResponseError(QStringLiteral("no"))).toArgs().toByteArray(), initError.toByteArray());
}

TEST(SyncAndTransferMessagesTest, PerPageValuesReadOnlyUnderTheirExactCount)
{
    // Copies each qint32 of tail after the request id and turns any other value into a String, so
    // one helper builds both number tails and text tails.
    const auto summaryRequest = [](const ArgList& tail) {
        ArgList args;
        args.append(qint32(1));
        for (qint64 i = 0; i < tail.size(); ++i) {
            qint32 number = 0;
            if (tail.getInt32(i, &number))
                args.append(number);
            else
                args.append(QStringLiteral("text"));
        }
        return TextMessageSummaryChecksumsRequest::fromArgs(args);
    };
    ArgList none;
    ArgList one;
    one.append(qint32(25));
    ArgList two = one;
    two.append(qint32(30));
    ArgList text;
    text.append(QStringLiteral("x"));
    // Worked: no number gives 10, one number gives that number (25), two numbers give 10, and a
    // String refuses with a single record.
    EXPECT_EQ(summaryRequest(none).textMessagesPerPage(), 10);
    EXPECT_EQ(summaryRequest(one).textMessagesPerPage(), 25);
    EXPECT_EQ(summaryRequest(two).textMessagesPerPage(), 10);
    {
        test_support::LogCapture log;
        EXPECT_TRUE(summaryRequest(text).isNull());
        EXPECT_EQ(log.messages().size(), 1);
    }

    // AttachmentPagesRequest follows the same rule. Its written 25 reads back, and an extra 40
    // turns it into 10. Removing both leaves request id and room id, giving 10.
    ArgList pages = AttachmentPagesRequest(1, 9, 25).toArgs();
    EXPECT_EQ(AttachmentPagesRequest::fromArgs(pages).attachmentsPerPage(), 25);
    pages.append(qint32(40));
    EXPECT_EQ(AttachmentPagesRequest::fromArgs(pages).attachmentsPerPage(), 10);
    pages.removeLast();
    pages.removeLast();
    EXPECT_EQ(AttachmentPagesRequest::fromArgs(pages).attachmentsPerPage(), 10);
    // AttachmentSummaryChecksumsRequest likewise falls back to 10 when a second number follows.
    ArgList attachmentSummary = AttachmentSummaryChecksumsRequest(1, 25).toArgs();
    attachmentSummary.append(qint32(3));
    EXPECT_EQ(AttachmentSummaryChecksumsRequest::fromArgs(attachmentSummary).attachmentsPerPage(), 10);
}

TEST(SyncAndTransferMessagesTest, ServerErrorEventNeedsItsText)
{
    // A list holding only a qint32 gives no explanation text, so the event is refused.
    ArgList args;
    args.append(qint32(1));
    test_support::LogCapture log;
    EXPECT_TRUE(ServerErrorEvent::fromArgs(args).isNull());
    EXPECT_EQ(ServerErrorEvent().toString(), "ServerErrorEvent[Null]");
}

TEST(SyncAndTransferMessagesTest, UserPictureStatusAndChecksums)
{
    // Builds a list of request id, a qint8 status, user id and an empty picture value.
    const auto withStatus = [](qint8 status) {
        ArgList args;
        args.append(qint32(1));
        args.append(status);
        args.append(qint64(8));
        args.append(QByteArray());
        return UserPictureResponse::fromArgs(args);
    };
    {
        test_support::LogCapture log;
        // An unknown status 7 reads as StatusNotModified with a record, rather than refusing the
        // response.
        const UserPictureResponse unknown = withStatus(7);
        EXPECT_FALSE(unknown.isNull());
        EXPECT_EQ(unknown.status(), UserPictureResponse::StatusNotModified);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected statusValue: 7")});
    }
    // 0 maps to StatusNotFound; the text check below shows 2 mapping to CreatedOrUpdated.
    EXPECT_EQ(withStatus(0).status(), UserPictureResponse::StatusNotFound);
    {
        // A body refused for its picture bytes is refused before its status
        // is looked at: no status record goes with the refusal.
        ArgList badPicture;
        badPicture.append(qint32(1));
        badPicture.append(qint8(7));
        badPicture.append(qint64(8));
        badPicture.append(QByteArray("\x01garbage"));
        test_support::LogCapture log;
        EXPECT_TRUE(UserPictureResponse::fromArgs(badPicture).isNull());
        EXPECT_FALSE(log.contains(QStringLiteral("Unexpected statusValue:")));
        EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
    }
    // The null form holds StatusNotModified, user id 0 and a null picture.
    const UserPictureResponse nullForm;
    EXPECT_EQ(nullForm.status(), UserPictureResponse::StatusNotModified);
    EXPECT_EQ(nullForm.userId(), 0);
    EXPECT_TRUE(nullForm.userPicture().isNull());
    {
        test_support::LogCapture log;
        // displayName of an unknown status returns the number as text and logs it.
        EXPECT_EQ(UserPictureResponse::displayName(UserPictureResponse::Status(5)), "5");
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected status: 5")});
    }
    EXPECT_TRUE(withStatus(2).toString().contains(QLatin1String("displayName(m_status)=CreatedOrUpdated, m_userId=8")));

    // A list with only the first checksum reads. The second checksum comes back empty, and writing
    // still gives three values.
    ArgList oneChecksum;
    oneChecksum.append(qint32(1));
    oneChecksum.append(QByteArray::fromHex("ab"));
    const UserPicturesChecksumResponse checksums = UserPicturesChecksumResponse::fromArgs(oneChecksum);
    EXPECT_FALSE(checksums.isNull());
    EXPECT_TRUE(checksums.allUserPicturesChecksum().isEmpty());
    EXPECT_EQ(checksums.toArgs().size(), 3);
}

TEST(SyncAndTransferMessagesTest, IntercomSummariesTravelInGroupsOfFive)
{
    // With no summaries only the request id is written, and that single value reads back as an
    // empty, non-null response.
    const UserIntercomSummariesResponse none(1, QList<UserIntercomSummary>());
    EXPECT_EQ(none.toArgs().size(), 1);
    const UserIntercomSummariesResponse readNone = UserIntercomSummariesResponse::fromArgs(none.toArgs());
    EXPECT_FALSE(readNone.isNull());
    EXPECT_TRUE(readNone.userIntercomSummaries().isEmpty());
    EXPECT_TRUE(readNone.toString().endsWith(QLatin1String("m_userIntercomSummaries={}]")));

    // One group of five follows the request id: a user id and four id lists. Repeats are dropped
    // and ids sorted, so {9, 4, 9} reads as {4, 9}.
    ArgList group;
    group.append(qint32(1));
    group.append(qint64(5));
    group.append(QList<qint64>{9, 4, 9});
    group.append(QList<qint64>());
    group.append(QList<qint64>());
    group.append(QList<qint64>());
    const UserIntercomSummariesResponse read = UserIntercomSummariesResponse::fromArgs(group);
    ASSERT_EQ(read.userIntercomSummaries().size(), 1);
    EXPECT_EQ(read.userIntercomSummaries().first().peersToReceiveAudioFrom().roomIds(), (QList<qint64>{4, 9}));

    // A lone value starting a second group leaves an incomplete group and is refused. An empty
    // list, lacking even the request id, is refused too; each refusal logs one record.
    group.append(qint64(6));
    test_support::LogCapture log;
    EXPECT_TRUE(UserIntercomSummariesResponse::fromArgs(group).isNull());
    EXPECT_TRUE(UserIntercomSummariesResponse::fromArgs(ArgList()).isNull());
    EXPECT_EQ(log.messages().size(), 2);
}

TEST(SyncAndTransferMessagesTest, UsersByIdArriveSortedById)
{
    ArgList args;
    args.append(qint32(1));
    // Users written as 8 then 3 come back ordered by id: 3, then 8.
    args.append(client_server_protocol_impl::UserSerializer::toByteArray(QList<User>{sampleUser(8), sampleUser(3)}));
    const UsersByUserIdsResponse read = UsersByUserIdsResponse::fromArgs(args);
    ASSERT_EQ(read.users().size(), 2);
    EXPECT_EQ(read.users().users().first().userId(), 3);
    EXPECT_EQ(read.users().users().last().userId(), 8);
}

TEST(SyncAndTransferMessagesTest, ChunkRequestDefaultLengthAndAppendOutcome)
{
    // With request id, attachment id and offset but no length, the length defaults to 1024000; the
    // null form has 0.
    ArgList three;
    three.append(qint32(1));
    three.append(qint64(9));
    three.append(qint64(0));
    EXPECT_EQ(AttachmentChunkRequest::fromArgs(three).dataChunkLength(), 1024000);
    EXPECT_EQ(AttachmentChunkRequest().dataChunkLength(), 0);
    // A qint32 length is read and a fifth value is ignored; a qint64 length is refused.
    ArgList withLength = three;
    withLength.append(qint32(4096));
    withLength.append(QStringLiteral("ignored"));
    EXPECT_EQ(AttachmentChunkRequest::fromArgs(withLength).dataChunkLength(), 4096);
    ArgList wrongLength = three;
    wrongLength.append(qint64(4096));
    {
        test_support::LogCapture log;
        EXPECT_TRUE(AttachmentChunkRequest::fromArgs(wrongLength).isNull());
    }

    // Builds request id, an error value (a ByteArray error or a qint8), and attachment id. Tail's
    // values are then joined into the same list by parsing the two lists' concatenated bytes as
    // one.
    const auto appendResponse = [](const ArgList& tail, bool byteArraySlot = true) {
        ArgList args;
        args.append(qint32(1));
        if (byteArraySlot)
            args.append(ResponseError(QStringLiteral("dropped")).toByteArray());
        else
            args.append(qint8(0));
        args.append(qint64(9));
        ArgList joined;
        EXPECT_TRUE(ArgList::fromByteArray(args.toByteArray() + tail.toByteArray(), &joined));
        return AppendAttachmentChunkResponse::fromArgs(joined);
    };
    ArgList none;
    // With no outcome value the response reads as Ok. The error text written in the list is
    // dropped, leaving NoError.
    const AppendAttachmentChunkResponse ok = appendResponse(none);
    EXPECT_FALSE(ok.isNull());
    EXPECT_EQ(ok.chunkError(), AppendAttachmentChunkError::Ok);
    EXPECT_EQ(ok.error(), ResponseError());
    ArgList three8;
    three8.append(qint8(3));
    // A qint8 of 3 reads as WrongChunkOffsetError.
    EXPECT_EQ(appendResponse(three8).chunkError(), AppendAttachmentChunkError::WrongChunkOffsetError);
    ArgList nine;
    nine.append(qint8(9));
    {
        // An unknown outcome must never read as success.
        test_support::LogCapture log;
        // An unknown outcome 9 reads as UnknownError and logs one record.
        EXPECT_EQ(appendResponse(nine).chunkError(), AppendAttachmentChunkError::UnknownError);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected value: 9")});
    }
    ArgList text;
    text.append(QStringLiteral("x"));
    {
        test_support::LogCapture log;
        // A String outcome is refused. A qint8 in the error slot is refused too, even when the
        // outcome itself is valid.
        EXPECT_TRUE(appendResponse(text).isNull());
        EXPECT_TRUE(appendResponse(three8, false).isNull());
    }
    // The written form has four values with an empty error slot, even for a failed file write.
    const ArgList written = AppendAttachmentChunkResponse(1, 9, AppendAttachmentChunkError::FileWriteError).toArgs();
    ASSERT_EQ(written.size(), 4);
    QByteArray slot("x");
    EXPECT_TRUE(written.getByteArray(1, &slot));
    EXPECT_TRUE(slot.isEmpty());
    {
        test_support::LogCapture log;
        // name() of an unknown value returns the number as text and logs one record.
        EXPECT_EQ(AppendAttachmentChunkError(AppendAttachmentChunkError::Value(9)).name(), "9");
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().startsWith(QLatin1String("Unexpected m_value:")));
    }
}

TEST(SyncAndTransferMessagesTest, PresenceAndPictureRequestsAndNineByteRecords)
{
    ArgList idOnly;
    idOnly.append(qint32(1));
    // A list with only a request id gives an empty, non-null request. A list {5, 3, 5} reads as
    // {3, 5}. A single qint64 in place of a list is refused with one record.
    const PresenceStatusesRequest empty = PresenceStatusesRequest::fromArgs(idOnly);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.userIds().isEmpty());
    ArgList ids = idOnly;
    ids.append(QList<qint64>{5, 3, 5});
    EXPECT_EQ(PresenceStatusesRequest::fromArgs(ids).userIds(), (QList<qint64>{3, 5}));
    ArgList single = idOnly;
    single.append(qint64(5));
    {
        test_support::LogCapture log;
        EXPECT_TRUE(PresenceStatusesRequest::fromArgs(single).isNull());
        EXPECT_EQ(log.messages().size(), 1);
    }

    const PresenceStatusesResponse statuses(
        1, QMap<qint64, PresenceStatus>{{7, PresenceStatus::Available}, {2, PresenceStatus::Offline}});
    QByteArray records;
    EXPECT_TRUE(statuses.toArgs().getByteArray(1, &records));
    // Statuses travel as 9-byte records, each an 8-byte id and one status byte, in ascending id
    // order: 2 comes before 7 although the map was built with 7 first.
    EXPECT_EQ(records, QByteArray::fromHex("0200000000000000" "01" "0700000000000000" "02"));

    // Default picture properties are written as an empty value.
    ArgList picture = SetUserPictureRequest(1, 8, QByteArray("img"), UserPictureProperties()).toArgs();
    QByteArray properties("x");
    EXPECT_TRUE(picture.getByteArray(3, &properties));
    EXPECT_TRUE(properties.isEmpty());
    // Any bytes in the properties slot are accepted. The read request then writes exactly what the
    // default-properties request writes, so those bytes do not survive a round trip.
    picture.removeLast();
    picture.append(QByteArray("anything"));
    EXPECT_FALSE(SetUserPictureRequest::fromArgs(picture).isNull());
    EXPECT_TRUE(SetUserPictureRequest::fromArgs(picture).toArgs().toByteArray()
                == SetUserPictureRequest(1, 8, QByteArray("img"), UserPictureProperties()).toArgs().toByteArray());

    // State value 2 is not accepted, but the request is not refused either: it reads as Initial
    // with a record. The null form is also Initial.
    ArgList state;
    state.append(qint32(1));
    state.append(qint64(9));
    state.append(qint8(2));
    test_support::LogCapture log;
    EXPECT_EQ(UpdateAttachmentStateRequest::fromArgs(state).attachmentState(), AttachmentState::Initial);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected intValue: 2")});
    EXPECT_EQ(UpdateAttachmentStateRequest().attachmentState(), AttachmentState::Initial);
}
