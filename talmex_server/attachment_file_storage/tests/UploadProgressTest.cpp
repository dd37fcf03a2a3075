/*
 * Tests how upload progress events are paced: the sender reads a fake millisecond clock that each
 * test sets. Chunks reach it directly, or through the store's appendChunk. The events recorded by
 * the fake server are compared with expected lists. A table of cases covers the first and last
 * chunks, the 500 ms window, stale entries and attachments paced apart. Further tests cover
 * refused values, an upload through the store, and the sender being a single child of the server
 * object.
 */
#include "StoreFixture.h"

#include "TestUtil.h"
#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"
#include "attachment_file_storage_impl/AttachmentUploadProgressEventSender.h"
#include "engine/AttachmentEngine.h"

namespace {

// One call to the sender: at atMillis after the case's start, with uploadedBytes the total
// uploaded so far, not the chunk's size.
struct AppendedChunk {
    qint64 atMillis;
    qint64 attachmentId;
    qint64 uploadedBytes;
};

struct PacingCase {
    const char* name;
    QList<AppendedChunk> chunks;
    // "attachment A done N" per event, in order; the room is always 7.
    QStringList events;
};

// Attachments 1 and 2 declare 100 bytes each.
const QList<PacingCase>& pacingCases()
{
    // Trace of the "late chunk" case: 0 ms is reported; 300 is within 500 ms of it; at 600 the
    // entry is older than 500 ms and is dropped without a report; at 900 no entry remains, so 40
    // is reported as a new first chunk. In the last-chunk case, 100 equals the declared size, so
    // it is reported and pacing ends, and 10 at 150 ms counts as a first chunk again.
    static const QList<PacingCase> cases = {
        {"first chunk is reported", {{0, 1, 10}}, {"attachment 1 done 10"}},
        {"chunks within 500 ms of a report go unreported",
         {{0, 1, 10}, {200, 1, 20}, {499, 1, 30}},
         {"attachment 1 done 10"}},
        {"a late chunk drops the report's entry unreported; the next is reported",
         {{0, 1, 10}, {300, 1, 20}, {600, 1, 30}, {900, 1, 40}},
         {"attachment 1 done 10", "attachment 1 done 40"}},
        {"exactly 500 ms keeps the entry",
         {{0, 1, 10}, {500, 1, 20}, {501, 1, 30}, {502, 1, 40}},
         {"attachment 1 done 10", "attachment 1 done 40"}},
        {"the last chunk is always reported and ends the upload's pacing",
         {{0, 1, 10}, {100, 1, 100}, {150, 1, 10}},
         {"attachment 1 done 10", "attachment 1 done 100", "attachment 1 done 10"}},
        {"attachments are paced apart",
         {{0, 1, 10}, {100, 2, 10}, {200, 1, 20}, {300, 2, 20}},
         {"attachment 1 done 10", "attachment 2 done 10"}},
        {"another attachment's chunk drops stale entries",
         {{0, 1, 10}, {600, 2, 10}, {700, 1, 20}},
         {"attachment 1 done 10", "attachment 2 done 10", "attachment 1 done 20"}},
        {"more bytes than declared are refused", {{0, 1, 101}}, {}},
        {"unknown attachment", {{0, 3, 10}}, {}},
    };
    return cases;
}

} // namespace

class UploadProgressTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        addUploadingAttachment(1, QByteArray(100, 'a'));
        addUploadingAttachment(2, QByteArray(100, 'b'));
        // Time stands still unless a test changes m_nowMillis.
        progressSender()->setUtcMillisClock([this] { return m_nowMillis; });
    }

    qint64 m_nowMillis = 0;
};

TEST_F(UploadProgressTest, ReportsFirstAndLastChunksAndAtMostAboutTwiceASecondBetween)
{
    for (const PacingCase& c : pacingCases()) {
        SCOPED_TRACE(c.name);
        // A fresh sender per case: no entry carries over.
        delete progressSender();
        // The clock belonged to the deleted sender, so the new one must be given it again.
        progressSender()->setUtcMillisClock([this] { return m_nowMillis; });
        m_server->m_sent.clear();
        // Each chunk's atMillis is added to this start.
        const qint64 start = 1'700'000'000'000;
        for (const AppendedChunk& chunk : c.chunks) {
            m_nowMillis = start + chunk.atMillis;
            progressSender()->onAttachmentChunkAppended(chunk.attachmentId, chunk.uploadedBytes);
        }
        QStringList expected;
        for (const QString& event : c.events)
            expected.append(QStringLiteral("room 7: ") + event);
        EXPECT_EQ(m_server->m_sent, expected);
    }
}

TEST_F(UploadProgressTest, ImpossibleValuesAreLoggedAndSendNothing)
{
    test_support::LogCapture log;
    // 101 exceeds attachment 1's declared 100 bytes; attachment 3 was never created.
    progressSender()->onAttachmentChunkAppended(1, 101);
    progressSender()->onAttachmentChunkAppended(3, 10);
    EXPECT_TRUE(log.contains(QStringLiteral("attachment.fileSize() < numberOfUploadedBytes")));
    EXPECT_TRUE(log.contains(QStringLiteral("Attachment not found by attachmentId= 3")));
    EXPECT_TRUE(m_server->m_sent.isEmpty());
    // Refused calls leave no pacing entry behind.
    EXPECT_EQ(progressSender()->trackedAttachmentCount(), 0);
}

TEST_F(UploadProgressTest, AnUploadThroughTheStoreReportsItsChunks)
{
    const QByteArray content(100, 'a');
    for (qint64 offset = 0; offset < 100; offset += 25) {
        // m_nowMillis starts at 0, so the four chunks arrive at 200, 400, 600 and 800 ms.
        m_nowMillis += 200;
        ASSERT_EQ(append(1, offset, content.mid(offset, 25), 100), nameOf(AppendAttachmentChunkError::Ok));
    }
    // 200: the first chunk; 400 and 600: within 500 ms of it; 800: the last.
    EXPECT_EQ(
        m_server->m_sent,
        QStringList({QStringLiteral("room 7: attachment 1 done 25"), QStringLiteral("room 7: attachment 1 done 100")}));
    // The last chunk ended the upload's pacing, so no entry is left.
    EXPECT_EQ(progressSender()->trackedAttachmentCount(), 0);
    // A refused chunk reports nothing.
    m_server->m_sent.clear();
    addUploadingAttachment(4, content);
    // The file of attachment 4 is still empty, so offset 10 is refused and no progress is
    // reported.
    EXPECT_EQ(append(4, 10, "x", 100), nameOf(AppendAttachmentChunkError::WrongChunkOffsetError));
    EXPECT_TRUE(m_server->m_sent.isEmpty());
}

TEST_F(UploadProgressTest, OneSenderPerServerObject)
{
    auto* sender = progressSender();
    EXPECT_EQ(attachment_file_storage_impl::AttachmentUploadProgressEventSender::instance(m_server), sender);
    // As a Qt child of the server, the sender is deleted with it.
    EXPECT_EQ(sender->parent(), m_server);
    EXPECT_EQ(sender->objectName(),
              QStringLiteral("attachment_file_storage_impl::AttachmentUploadProgressEventSender::instance"));
}
