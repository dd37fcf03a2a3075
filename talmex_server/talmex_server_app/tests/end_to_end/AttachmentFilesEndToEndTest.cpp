// What the real server binary keeps in its attachments folder: a deletion
// answered as done leaves neither the file nor the thumbnail, and a start
// removes the files and thumbnails that no attachment owns (left by a stop
// between a deletion's commit and the removal of its files).
#include "EndToEndFixture.h"

#include "attachment/Attachment.h"
#include "attachment_file_storage_impl/AttachmentFilePaths.h"
#include "engine/AttachmentEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/RoomAdministrationMessages.h"
#include "misc/FileUtil.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <functional>

namespace talmex_server_app_test {

namespace {

// One room per way of deleting an attachment.
constexpr qint64 kFilesOfMessageRoom = 1;
constexpr qint64 kFilesOfAttachmentRoom = 2;
constexpr qint64 kFilesOfDeletedRoom = 3;
constexpr qint64 kFilesOfClearedRoom = 4;
constexpr qint64 kFilesKeptRoom = 5;
// Ids the database never handed out: their files came with another database
// (one moved aside, or a newer copy of this one) and are not this one's to remove.
constexpr qint64 kForeignAttachmentIds[] = {9001, 9002};

class AttachmentFilesEndToEndTest : public MessengerEndToEndTest {
protected:
    QString attachmentsDir() const { return storageDir() + QStringLiteral("/attachments"); }
    QString filePath(qint64 attachmentId) const
    {
        return attachment_file_storage_impl::attachmentFilePathIn(attachmentsDir(), attachmentId);
    }
    QString thumbnailPath(qint64 attachmentId) const
    {
        return attachment_file_storage_impl::thumbnailFilePathOf(filePath(attachmentId));
    }
    QString foreignFilePath() const { return attachmentsDir() + QStringLiteral("/NOTES.txt"); }

    // A file and a thumbnail for the attachment id.
    void writeFiles(qint64 attachmentId)
    {
        QDir().mkpath(attachment_file_storage_impl::folderOfFilePath(filePath(attachmentId)));
        ASSERT_TRUE(FileUtil::writeAll(filePath(attachmentId), fileBytes()));
        ASSERT_TRUE(FileUtil::writeAll(thumbnailPath(attachmentId), QByteArray(2070, 't')));
    }

    static QByteArray fileBytes() { return QByteArray(3000, 'f'); }

    void prepareStorage(Engine* engine) override
    {
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        for (const qint64 roomId : {kFilesOfMessageRoom, kFilesOfAttachmentRoom, kFilesOfDeletedRoom, kFilesOfClearedRoom, kFilesKeptRoom}) {
            engine->roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("Room %1").arg(roomId), RoomProperties(), 1, 1),
                UserToRoomRelationSet({UserToRoomRelation(kAlice, roomId, moderator)}));
            const qint64 textMessageId = engine->textMessageEngine()->createTextMessage(
                kAlice, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("with a file"),
                TextMessageProperties());
            const qint64 attachmentId = engine->attachmentEngine()
                                            ->createAttachmentForTextMessage(textMessageId, QStringLiteral("f.bin"),
                                                                             fileBytes().size())
                                            .attachmentId();
            AttachmentProperties properties;
            properties.m_hasThumbnail = true;
            engine->attachmentEngine()->createOrUpdateAttachments(
                {Attachment(attachmentId, textMessageId, roomId, AttachmentState::ReadyForDownloadFromServerToClient,
                            QStringLiteral("f.bin"), fileBytes().size(),
                            QCryptographicHash::hash(fileBytes(), QCryptographicHash::Sha1), properties, 1, 1)});
            writeFiles(attachmentId);
            m_textMessageIds[roomId] = textMessageId;
            m_attachmentIds[roomId] = attachmentId;
        }
        // Attachments whose rows went while their files stayed: what a stop
        // between a deletion's commit and the removal of its files leaves.
        for (int i = 0; i < 2; ++i) {
            const qint64 attachmentId =
                engine->attachmentEngine()
                    ->createAttachmentForTextMessage(m_textMessageIds.at(kFilesKeptRoom), QStringLiteral("gone.bin"), 1)
                    .attachmentId();
            writeFiles(attachmentId);
            engine->attachmentEngine()->deleteAttachment(attachmentId);
            m_unownedAttachmentIds.append(attachmentId);
        }
        for (const qint64 attachmentId : kForeignAttachmentIds)
            writeFiles(attachmentId);
        ASSERT_TRUE(FileUtil::writeAll(foreignFilePath(), "an administrator's notes"));
    }

    // Whether the file or the thumbnail of the attachment is on disk.
    bool hasAnyFile(qint64 attachmentId) const
    {
        return QFileInfo::exists(filePath(attachmentId)) || QFileInfo::exists(thumbnailPath(attachmentId));
    }

    std::map<qint64, qint64> m_textMessageIds;
    std::map<qint64, qint64> m_attachmentIds;
    QList<qint64> m_unownedAttachmentIds;
};

// The error text of the answer, or "no answer".
template <typename Response>
QString deletionErrorOf(const QSharedPointer<Response>& answer)
{
    return answer.isNull() ? QStringLiteral("no answer") : answer->error().errorText();
}

} // namespace

// Each way of deleting an attachment removes its thumbnail with its file.
TEST_F(AttachmentFilesEndToEndTest, EveryDeletionRemovesTheThumbnailWithTheFile)
{
    const std::unique_ptr<BinaryProtocolClient> alice = loggedInClient(QStringLiteral("alice"));
    const struct Deletion {
        const char* what;
        qint64 roomId;
        std::function<QString()> answerError;
    } deletions[] = {
        {"message deletion", kFilesOfMessageRoom,
         [&] {
             return deletionErrorOf(alice->exchange<csp::DeleteTextMessageResponse>(
                 csp::DeleteTextMessageRequest(csp::Request::nextRequestId(), m_textMessageIds.at(kFilesOfMessageRoom))));
         }},
        {"attachment deletion", kFilesOfAttachmentRoom,
         [&] {
             return deletionErrorOf(alice->exchange<csp::DeleteAttachmentResponse>(
                 csp::DeleteAttachmentRequest(csp::Request::nextRequestId(), m_attachmentIds.at(kFilesOfAttachmentRoom))));
         }},
        {"room deletion", kFilesOfDeletedRoom,
         [&] {
             return deletionErrorOf(alice->exchange<csp::DeleteRoomResponse>(
                 csp::DeleteRoomRequest(csp::Request::nextRequestId(), kFilesOfDeletedRoom)));
         }},
        {"history clearing", kFilesOfClearedRoom,
         [&] {
             return deletionErrorOf(alice->exchange<csp::ClearChatHistoryResponse>(
                 csp::ClearChatHistoryRequest(csp::Request::nextRequestId(), kFilesOfClearedRoom, qint64(0))));
         }},
    };
    for (const Deletion& deletion : deletions) {
        const qint64 attachmentId = m_attachmentIds.at(deletion.roomId);
        ASSERT_TRUE(hasAnyFile(attachmentId)) << deletion.what;
        EXPECT_EQ(deletion.answerError(), QString()) << deletion.what;
        EXPECT_TRUE(test_support::waitUntil([&] { return !hasAnyFile(attachmentId); }, 10000))
            << deletion.what << ": file " << QFileInfo::exists(filePath(attachmentId)) << ", thumbnail "
            << QFileInfo::exists(thumbnailPath(attachmentId));
    }
    // The attachment nobody deleted keeps both.
    EXPECT_TRUE(QFileInfo::exists(filePath(m_attachmentIds.at(kFilesKeptRoom))));
    EXPECT_TRUE(QFileInfo::exists(thumbnailPath(m_attachmentIds.at(kFilesKeptRoom))));
}

// The start removed the files and thumbnails of ids that no attachment has
// any longer, with their hash folders, and kept every attachment's own, those
// of ids the database never handed out and whatever lies outside the store's
// layout.
TEST_F(AttachmentFilesEndToEndTest, AStartRemovesTheFilesNoAttachmentOwns)
{
    // Once a client is served, the start is behind.
    loggedInClient(QStringLiteral("alice"));
    ASSERT_EQ(m_unownedAttachmentIds.size(), 2);
    for (const qint64 attachmentId : m_unownedAttachmentIds) {
        EXPECT_FALSE(QFileInfo::exists(filePath(attachmentId))) << attachmentId;
        EXPECT_FALSE(QFileInfo::exists(thumbnailPath(attachmentId))) << attachmentId;
        EXPECT_FALSE(QFileInfo::exists(attachment_file_storage_impl::folderOfFilePath(filePath(attachmentId))))
            << attachmentId;
    }
    for (const auto& [roomId, attachmentId] : m_attachmentIds) {
        EXPECT_TRUE(QFileInfo::exists(filePath(attachmentId))) << roomId;
        EXPECT_TRUE(QFileInfo::exists(thumbnailPath(attachmentId))) << roomId;
    }
    for (const qint64 attachmentId : kForeignAttachmentIds) {
        EXPECT_TRUE(QFileInfo::exists(filePath(attachmentId))) << attachmentId;
        EXPECT_TRUE(QFileInfo::exists(thumbnailPath(attachmentId))) << attachmentId;
    }
    EXPECT_TRUE(QFileInfo::exists(foreignFilePath()));
    EXPECT_TRUE(m_server.output().contains(
        QStringLiteral("Removed 4 attachment files and thumbnails that no attachment owns")))
        << m_server.output().toStdString();
}

} // namespace talmex_server_app_test
