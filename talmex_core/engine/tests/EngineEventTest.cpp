/*
 * Checks, without an engine or storage, how engine event types map to numbers and names, how
 * concrete events print through toString(), and the exact texts built by EngineUtil.
 * EngineEvent::Type is exercised both through fromInt() and by direct construction, including
 * numbers outside its table, and test_support::LogCapture is used to check the warnings those
 * fallbacks write. The event tests compare whole strings where the format is fixed and only a
 * prefix, suffix or fragment where a nested value's rendering is not pinned down.
 */
#include "engine/EngineUtil.h"
#include "engine_events/AttachmentTaskEngineEvents.h"
#include "engine_events/ChatHistoryClearedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_events/UserCreatedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"
#include "engine_events/UserPictureChangedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"

#include <TestUtil.h>

#include <gtest/gtest.h>

// Samples values spread across the type table, each checked by mapping its number through
// fromInt() and then asking for the name, so a shifted entry anywhere in the table shows up as a
// mismatch.
TEST(EngineEventTypeTest, NamesFollowTheTableIncludingTheTwoNeverEmitted)
{
    struct Case {
        int value;
        const char* name;
    };
    const Case cases[] = {
        {0, "UserCreatedEngineEvent"},
        {3, "UserPictureCreatedEngineEvent"},
        {9, "ChatHistoryClearedEngineEvent"},
        {15, "TextMessageDeletedEngineEvent"},
        {24, "AttachmentDownloadTaskDeletedEngineEvent"},
        {26, "LocalDataItemUpdatedEngineEvent"},
        {29, "TextMessagesMarkedAsReadEngineEvent"},
    };
    // Streaming c.value into the assertion puts the number into the failure message, so a failing
    // row can be told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(EngineEvent::Type::fromInt(c.value).name(), QLatin1String(c.name)) << c.value;
}

TEST(EngineEventTypeTest, UnknownNumbersAreLoggedAndFallBack)
{
    // The log capture is made before the calls so the warnings they write can be searched
    // afterwards.
    test_support::LogCapture log;
    // 30 is past the table: fromInt() logs "Unexpected value:" and falls back to UserCreated,
    // which is the type numbered 0 above.
    EXPECT_EQ(EngineEvent::Type::fromInt(30), EngineEvent::Type(EngineEvent::Type::UserCreated));
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected value:")));
    // Clearing the capture keeps the next check from passing on the first warning.
    log.clear();
    // Building a Type straight from an out-of-range Value skips fromInt(); name() then gives the
    // number as text, here "77", and logs with a differently worded message.
    EXPECT_EQ(EngineEvent::Type(static_cast<EngineEvent::Type::Value>(77)).name(), QStringLiteral("77"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected m_value:")));
}

TEST(EngineEventTest, EventsWithoutPayloadTextPrintTheirTypeNameOnly)
{
    // UserCreatedEngineEvent carries a user id (5 here) but prints no fields, only its type name
    // with empty brackets.
    EXPECT_EQ(UserCreatedEngineEvent(5).toString(), QStringLiteral("UserCreatedEngineEvent[]"));
    EXPECT_EQ(UserUpdatedEngineEvent(User(), User()).toString(), QStringLiteral("UserUpdatedEngineEvent[]"));
}

TEST(EngineEventTest, PayloadFieldsPrintInTableOrder)
{
    EXPECT_EQ(UserPictureChangedEngineEvent(4).toString(), QStringLiteral("UserPictureChangedEngineEvent[m_userId=4]"));
    // Attachment ids are printed only as a count, while the users to notify are listed in full,
    // comma-joined without blanks; empty lists show as size()=0 and {}.
    EXPECT_EQ(UserDeletedEngineEvent(5, {}, {}).toString(),
              QStringLiteral("UserDeletedEngineEvent[m_userId=5, m_deletedAttachmentIds.size()=0, m_usersToNotify={}]"));
    EXPECT_EQ(RoomDeletedEngineEvent(8, {1, 2}, {3, 7}).toString(),
              QStringLiteral("RoomDeletedEngineEvent[m_roomId=8, m_deletedAttachmentIds.size()=2, m_usersToNotify={3,7}]"));
    EXPECT_EQ(ChatHistoryClearedEngineEvent(2, {9}, {1}).toString(),
              QStringLiteral("ChatHistoryClearedEngineEvent[m_roomId=2, m_deletedAttachmentIds.size()=1, "
                             "m_usersToNotify={1}]"));
    EXPECT_EQ(UserToRoomRelationDeletedEngineEvent(7, 12, {2, 7}).toString(),
              QStringLiteral("UserToRoomRelationDeletedEngineEvent[m_userId=7, m_roomId=12, m_usersToNotify={2,7}]"));
    // Only the tail is compared, since the printed form of the message set itself is not fixed by
    // this test.
    EXPECT_TRUE(TextMessagesCreatedEngineEvent(TextMessageSet(), false)
                    .toString()
                    .endsWith(QStringLiteral(", m_isNewlyCreated=false]")));
}

TEST(EngineEventTest, TaskEventsCarryTheirKindInTypeAndLabels)
{
    // Both tasks share attachment id and path, so only the task kind tells the events apart.
    const AttachmentUploadTask upload(3, QStringLiteral("/tmp/a"), AttachmentUploadTaskState::Active);
    const AttachmentDownloadTask download(3, QStringLiteral("/tmp/a"), AttachmentDownloadTaskState::Completed);
    // The event type follows the task kind: upload versus download, and deleted versus updated.
    EXPECT_EQ(AttachmentUploadTaskDeletedEngineEvent(upload).type(),
              EngineEvent::Type(EngineEvent::Type::AttachmentUploadTaskDeleted));
    EXPECT_EQ(AttachmentDownloadTaskUpdatedEngineEvent(download, download).type(),
              EngineEvent::Type(EngineEvent::Type::AttachmentDownloadTaskUpdated));
    EXPECT_TRUE(AttachmentUploadTaskDeletedEngineEvent(upload).toString().startsWith(
        QStringLiteral("AttachmentUploadTaskDeletedEngineEvent[m_deletedAttachmentUploadTask=")));
    EXPECT_TRUE(AttachmentDownloadTaskCreatedEngineEvent(download, Attachment())
                    .toString()
                    .contains(QStringLiteral("m_attachmentDownloadTask=")));
}

// Each text puts the id straight after "=" with no blanks and ends with a full stop; a negative id
// keeps its sign, as with -3.
TEST(EngineUtilTest, TextsJoinIdsWithoutBlanks)
{
    EXPECT_EQ(EngineUtil::userToRoomRelationNotFoundText(7, 12),
              QStringLiteral("UserToRoomRelation not found by userId=7 and roomId=12."));
    EXPECT_EQ(EngineUtil::userNotFoundText(-3), QStringLiteral("User not found by userId=-3."));
    EXPECT_EQ(EngineUtil::textMessageAlreadyExistsText(4), QStringLiteral("TextMessage already exists with textMessageId=4."));
    EXPECT_EQ(EngineUtil::topLevelTextMessageExpectedText(9),
              QStringLiteral("Top level TextMessage expected by textMessageId=9."));
    EXPECT_EQ(EngineUtil::attachmentNotFoundText(1), QStringLiteral("Attachment not found by attachmentId=1."));
    EXPECT_EQ(EngineUtil::roomNotFoundText(2), QStringLiteral("Room not found by roomId=2."));
    EXPECT_EQ(EngineUtil::textMessageNotFoundText(3), QStringLiteral("TextMessage not found by textMessageId=3."));
    // Expected to hold in this test executable.
    EXPECT_TRUE(EngineUtil::isNotGuiApplication());
}
