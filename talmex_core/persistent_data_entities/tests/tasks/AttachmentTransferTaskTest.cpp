/*
 * Checks the attachment task state enumerations and the task records. fromInt maps stored integers
 * to states; a value the state type does not define logs "Unexpected value" and yields Active. The
 * upload state has no value 3, which the download state calls Completed. name() gives the state's
 * name or, for a value outside the enumeration, logs and gives the number. A default task is null,
 * keeps the Active state and prints as its class name with Null.
 */
#include "tasks/AttachmentDownloadTask.h"
#include "tasks/AttachmentUploadTask.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(AttachmentTransferTaskState, FromIntAndName)
{
    test_support::LogCapture log;
    EXPECT_EQ(AttachmentDownloadTaskState::fromInt(3), AttachmentDownloadTaskState::Completed);
    EXPECT_EQ(AttachmentDownloadTaskState(AttachmentDownloadTaskState::Completed).name(), "Completed");
    EXPECT_EQ(AttachmentUploadTaskState::fromInt(2).name(), "Paused");
    EXPECT_TRUE(log.messages().isEmpty());

    EXPECT_EQ(AttachmentUploadTaskState::fromInt(3), AttachmentUploadTaskState::Active);
    EXPECT_EQ(log.messages(), QStringList({"Unexpected value: 3"}));
    log.clear();
    EXPECT_EQ(AttachmentUploadTaskState::fromInt(0), AttachmentUploadTaskState::Active);
    EXPECT_EQ(AttachmentDownloadTaskState::fromInt(0), AttachmentDownloadTaskState::Active);
    EXPECT_EQ(log.messages().size(), 2);
    log.clear();

    EXPECT_EQ(AttachmentUploadTaskState(static_cast<AttachmentUploadTaskState::Value>(9)).name(), "9");
    EXPECT_TRUE(log.contains("Unexpected m_value:"));
}

TEST(AttachmentTransferTask, NullAndText)
{
    const AttachmentUploadTask upload;
    EXPECT_TRUE(upload.isNull());
    EXPECT_EQ(upload.state(), AttachmentUploadTaskState::Active);
    EXPECT_EQ(upload.toString(), "AttachmentUploadTask[Null]");
    EXPECT_EQ(AttachmentDownloadTask().toString(), "AttachmentDownloadTask[Null]");

    const AttachmentDownloadTask download(42, "/tmp/a b.txt", AttachmentDownloadTaskState::Completed);
    EXPECT_FALSE(download.isNull());
    EXPECT_EQ(download.attachmentId(), 42);
    EXPECT_EQ(download.toString(),
              "AttachmentDownloadTask[m_attachmentId=42, m_filePathName=/tmp/a b.txt, m_state.name()=Completed]");
}

} // namespace
