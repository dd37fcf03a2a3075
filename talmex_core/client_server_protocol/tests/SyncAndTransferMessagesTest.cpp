// The creation, listing, paging, synchronisation, health and transfer
// messages: one table of value-built messages that must survive toArgs,
// fromArgs and the factory's bytes, a truncation sweep over their argument
// lists, their debug texts, and the edge cases of single classes.
#include "NetworkMessage.h"
#include "impl/MessageRegistry.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace client_server_protocol;

namespace {

Attachment sampleAttachment(qint64 id)
{
    return Attachment(id, 40 + id, 9, AttachmentState::fromInt(AttachmentState::Initial), QStringLiteral("f%1.txt").arg(id),
                      1000 + id, QByteArray("sum"), AttachmentProperties(), 111, 222);
}

struct SyncMessageCase {
    const char* name;
    std::function<NetworkMessage*()> make;
    // Prefixes of the written list shorter than this are refused; longer
    // ones read. -1: every prefix reads (the class never refuses a list).
    int fewestValues;
    // The value-built message's debug text; empty: not checked here.
    QString text;
    // The read message differs from the written one in its debug text only
    // (a documented asymmetry: a null range or an error that does not travel).
    bool textDiffersAfterRead = false;
};

QList<SyncMessageCase> syncMessageCases()
{
    const QMap<qint64, QByteArray> checksums{{7, QByteArray::fromHex("ab01")}, {12, QByteArray()}};
    const QMap<qint64, qint64> lastModified{{3, 1000}, {7, 2500}};
    EntityPageList pages;
    pages.append(EntityPage(1, 2, QByteArray::fromHex("0102")));
    const QString noError = QStringLiteral("m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");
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
    };
}

} // namespace

TEST(SyncAndTransferMessagesTest, ValueBuiltMessagesRoundTrip)
{
    for (const SyncMessageCase& row : syncMessageCases()) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetworkMessage> message(row.make());
        ASSERT_EQ(NetworkMessageType(message->type()).name(), QString::fromLatin1(row.name));
        const MessageClassInfo* info = MessageRegistry::find(message->type());
        ASSERT_TRUE(info);
        const ArgList args = message->toArgs();
        const std::unique_ptr<NetworkMessage> read(info->decode(args));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->toArgs().toByteArray(), args.toByteArray());
        if (!row.textDiffersAfterRead)
            EXPECT_EQ(read->toString(), message->toString());
        if (!row.text.isEmpty())
            EXPECT_EQ(message->toString(), row.text);
        const std::unique_ptr<NetworkMessage> fromBytes(NetworkMessage::createFromByteArray(message->toByteArray(false)));
        ASSERT_TRUE(fromBytes);
        EXPECT_EQ(fromBytes->toArgs().toByteArray(), args.toByteArray());

        const std::unique_ptr<NetworkMessage> nullForm(info->nullForm());
        EXPECT_EQ(nullForm->toString(), QString::fromLatin1(row.name) + "[Null]");
    }
}

TEST(SyncAndTransferMessagesTest, EveryPrefixIsRefusedOrReadAsItsRowSays)
{
    for (const SyncMessageCase& row : syncMessageCases()) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetworkMessage> message(row.make());
        const MessageClassInfo* info = MessageRegistry::find(message->type());
        ArgList prefix = message->toArgs();
        while (prefix.removeLast()) {
            const qint64 count = prefix.size();
            SCOPED_TRACE(count);
            test_support::LogCapture log;
            const std::unique_ptr<NetworkMessage> read(info->decode(prefix));
            if (row.fewestValues < 0 || count >= row.fewestValues) {
                EXPECT_TRUE(read);
            } else {
                EXPECT_FALSE(read);
                EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(prefix.toString())});
            }
        }
    }
}

TEST(SyncAndTransferMessagesTest, CreatedIdResponsesAndTheirMissingId)
{
    ArgList idAndError;
    idAndError.append(qint32(4));
    idAndError.append(QByteArray());
    {
        test_support::LogCapture log;
        const CreatePrivateRoomResponse privateRoom = CreatePrivateRoomResponse::fromArgs(idAndError);
        EXPECT_FALSE(privateRoom.isNull());
        EXPECT_EQ(privateRoom.createdRoomId(), -1);
        EXPECT_EQ(privateRoom.error(), ResponseError());
        EXPECT_TRUE(log.messages().isEmpty());
    }
    const QString wrongArgs = QStringLiteral("Wrong args: \"%1\"").arg(idAndError.toString());
    {
        test_support::LogCapture log;
        const CreatePublicRoomResponse publicRoom = CreatePublicRoomResponse::fromArgs(idAndError);
        EXPECT_TRUE(publicRoom.isNull());
        EXPECT_EQ(publicRoom.createdRoomId(), -1);
        EXPECT_TRUE(UpdateTextMessageResponse::fromArgs(idAndError).isNull());
        EXPECT_EQ(UpdateTextMessageResponse::fromArgs(idAndError).updatedTextMessageId(), -1);
        EXPECT_EQ(CreateTextMessageResponse::fromArgs(idAndError).createdTextMessageId(), -1);
        EXPECT_EQ(log.messages().first(), wrongArgs);
    }

    const ResponseError refused(QStringLiteral("refused"));
    ArgList withText;
    withText.append(qint32(4));
    withText.append(refused.toByteArray());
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
        ASSERT_EQ(written.size(), 3);
        qint64 id = 0;
        EXPECT_TRUE(written.getInt64(2, &id));
        EXPECT_EQ(id, -1);
    }
}

TEST(SyncAndTransferMessagesTest, IdRangeTravelsWithoutItsNullFlag)
{
    const AttachmentIdToLastModifiedResponse written(2, 9, EntityIdRange(), {});
    const AttachmentIdToLastModifiedResponse read = AttachmentIdToLastModifiedResponse::fromArgs(written.toArgs());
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
    badMap.removeLast();
    badMap.append(QByteArray(17, '\0'));
    test_support::LogCapture log;
    EXPECT_TRUE(TextMessageIdToLastModifiedResponse::fromArgs(badMap).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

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
    QByteArray bytes("x");
    EXPECT_TRUE(nullAttachment.toArgs().getByteArray(2, &bytes));
    EXPECT_TRUE(bytes.isEmpty());
    const CreateAttachmentResponse withAttachment(5, sampleAttachment(3));
    EXPECT_EQ(CreateAttachmentResponse::fromArgs(withAttachment.toArgs()).attachment().toString(),
              sampleAttachment(3).toString());

    ArgList int8Slot;
    int8Slot.append(qint32(5));
    int8Slot.append(qint8(1));
    int8Slot.append(QByteArray());
    test_support::LogCapture log;
    EXPECT_TRUE(CreateAttachmentResponse::fromArgs(int8Slot).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(int8Slot.toString())});
}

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
