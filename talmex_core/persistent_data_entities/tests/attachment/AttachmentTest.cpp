/*
 * Tests Attachment, AttachmentProperties and AttachmentSet. It covers the null attachment's
 * defaults and text, identity comparison, the fixed toString layout, the properties' byte form and
 * its quiet failure on bad input, and how a set orders and deduplicates attachments by id. Values
 * are built through the local helper and checked only through public accessors, so a change to a
 * field's order or printed name shows up here.
 */
#include "attachment/Attachment.h"
#include "attachment/AttachmentSet.h"
#include "support/Bytes.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {
// Builds an attachment where only id, file name and text message id vary. Room, state, size,
// checksum and timestamps are fixed, so two results differ only where the caller chose.
Attachment attachment(qint64 id, const QString& name = "f", qint64 textMessageId = 2)
{
    return Attachment(id, textMessageId, 3, AttachmentState::Initial, name, 10, QByteArray(), AttachmentProperties(),
                      1, 2);
}
} // namespace

TEST(AttachmentTest, NullAttachment)
{
    const Attachment a;
    EXPECT_TRUE(a.isNull());
    // A null attachment reports UploadFromClientToServerInProgress, not Initial, which matches the
    // default value the enumeration test expects for AttachmentState.
    EXPECT_EQ(a.attachmentState(), AttachmentState::UploadFromClientToServerInProgress);
    EXPECT_EQ(a.toString(), QString("Attachment[Null]"));
}

TEST(AttachmentTest, IdentityAndPrinting)
{
    Attachment a = attachment(1, "a");
    const Attachment b(1, 2, 3, AttachmentState::ReadyForDownloadFromServerToClient, "b", 99, hexBytes("01"),
                       AttachmentProperties(), 5, 6);
    // Identity ignores state, name, size, checksum and timestamps here, but not the text message
    // id, as the 2 against 7 on the next line shows.
    EXPECT_TRUE(a.hasSameIdentity(b));
    EXPECT_FALSE(a.hasSameIdentity(attachment(1, "a", 7)));
    a.setLastModifiedUtcMillis(42);
    EXPECT_EQ(a.lastModifiedUtcMillis(), 42);

    const Attachment printed(4, 5, 6, AttachmentState::ChecksumVerificationOnServerSideMismatch, "x.txt", 2,
                             hexBytes("0A FF"), AttachmentProperties(), 7, 8);
    EXPECT_EQ(printed.toString(),
              QString("Attachment[m_attachmentId=4, m_textMessageId=5, m_roomId=6, "
                      "m_attachmentState.name()=ChecksumVerificationOnServerSideMismatch, m_fileName=x.txt, "
                      "m_fileSize=2, QString(m_fileChecksum.toHex())=0aff, "
                      "m_properties=AttachmentProperties[m_hasThumbnail=false], m_createdUtcMillis=7, "
                      "m_lastModifiedUtcMillis=8]"));
}

TEST(AttachmentPropertiesTest, ByteForm)
{
    EXPECT_EQ(AttachmentProperties().toByteArray(), hexBytes("04 01 00 18 02 00 00 00 01 00"));
    AttachmentProperties thumb;
    thumb.m_hasThumbnail = true;
    EXPECT_EQ(thumb.toByteArray(), hexBytes("04 01 00 18 02 00 00 00 01 01"));
    EXPECT_EQ(AttachmentProperties::fromByteArray(thumb.toByteArray()), thumb);
    EXPECT_EQ(AttachmentProperties().toString(), QString("AttachmentProperties[m_hasThumbnail=false]"));

    test_support::LogCapture log;
    // Empty, foreign, mismatching and truncated input each read as default properties without a
    // thumbnail, and none of them logs anything (checked at the end).
    EXPECT_FALSE(AttachmentProperties::fromByteArray(QByteArray()).m_hasThumbnail);
    EXPECT_FALSE(AttachmentProperties::fromByteArray(hexBytes("DE AD BE EF")).m_hasThumbnail);
    // This input differs from the thumbnail form only in its ninth byte, and it is still rejected
    // rather than half read.
    EXPECT_FALSE(AttachmentProperties::fromByteArray(hexBytes("04 01 00 18 02 00 00 00 02 01")).m_hasThumbnail);
    forEachStrictPrefix(thumb.toByteArray(), [](const QByteArray& prefix) {
        EXPECT_FALSE(AttachmentProperties::fromByteArray(prefix).m_hasThumbnail);
    });
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(AttachmentSetTest, StableSortKeepsTheFirstGiven)
{
    // Ids 4, 1, 4 go in. The duplicate keeps the first one given ("a"), and sorting by id puts it
    // at index 1, after id 1.
    const AttachmentSet set({attachment(4, "a"), attachment(1), attachment(4, "b")});
    ASSERT_EQ(set.size(), 2);
    EXPECT_EQ(set.attachments().at(1).fileName(), QString("a"));
    EXPECT_EQ(set.attachmentIds().values(), (QList<qint64>{1, 4}));
    EXPECT_TRUE(AttachmentSet().attachmentIds().isEmpty());

    AttachmentSet changed = set;
    // Unlike construction, insert replaces an existing id: "c" takes id 4's place, which is index
    // 2 once id 2 sorts in before it.
    changed.insert(attachment(4, "c"));
    changed.insert(attachment(2));
    EXPECT_EQ(changed.attachmentIds().values(), (QList<qint64>{1, 2, 4}));
    EXPECT_EQ(changed.attachments().at(2).fileName(), QString("c"));
    // The copy changed independently, and the original still holds "a".
    EXPECT_EQ(set.attachments().at(1).fileName(), QString("a"));
}
