/*
 * Checks each enumeration class against a table of number and name pairs, its default value, and
 * the fallback fromInt returns for unknown numbers along with the logged text. It also checks how
 * a stored out-of-table value prints. checkEnumeration runs the same checks for every class from
 * one Expectation. Separate tests check the order of allValues and the transitions UserStatus
 * allows.
 */
#include "attachment/AttachmentState.h"
#include "local_data/LocalDataItemDataType.h"
#include "permissions/PermissionState.h"
#include "room/RoomType.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessagePriority.h"
#include "text_message/TextMessageType.h"
#include "user/UserPropertyKey.h"
#include "user/UserStatus.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

// One enumeration's rules as the tests expect them.
template <typename E>
struct Expectation {
    // Every valid number together with its expected name.
    QList<std::pair<int, const char*>> table;
    // The value a default-constructed instance must equal.
    typename E::Value defaultValue;
    // What fromInt returns for an unknown number. It can differ from defaultValue, as it does for
    // AttachmentState.
    typename E::Value fallback;
    // The start of the expected log line; the rejected number follows after one space.
    QString unexpectedIntText;
    // Numbers that fromInt must reject.
    QList<int> unknownNumbers;
};

template <typename E>
void checkEnumeration(const char* className, const Expectation<E>& x)
{
    SCOPED_TRACE(className);
    test_support::LogCapture log;
    EXPECT_EQ(E(), E(x.defaultValue));
    for (const auto& [number, name] : x.table) {
        const E value = E::fromInt(number);
        EXPECT_EQ(int(value.value()), number);
        EXPECT_EQ(value.name(), QString::fromLatin1(name));
    }
    // Converting valid numbers must not log anything.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();

    for (int number : x.unknownNumbers) {
        log.clear();
        // Each unknown number returns the fallback and logs exactly one line, for example
        // "Unexpected value: 6" for TextMarkupType.
        EXPECT_EQ(E::fromInt(number), E(x.fallback)) << number;
        EXPECT_EQ(log.messages(), QStringList{x.unexpectedIntText + ' ' + QString::number(number)});

        // A stored number outside the table prints as itself.
        if (number >= 0 && number <= 0xFFFF && (sizeof(typename E::Value) > 1 || number <= 0xFF)) {
            log.clear();
            const E stored(static_cast<typename E::Value>(number));
            // An unknown stored value's name is its decimal number, and name() logs that number in
            // quotes.
            EXPECT_EQ(stored.name(), QString::number(number));
            EXPECT_EQ(log.messages(), QStringList{"Unexpected m_value: \"" + QString::number(number) + '"'});
        }
    }
}

// Maps values to their underlying numbers so that lists compare as plain integers.
template <typename E>
QList<int> numbersOf(const QList<E>& values)
{
    QList<int> numbers;
    for (const E& v : values)
        numbers.append(int(v.value()));
    return numbers;
}

} // namespace

TEST(EnumerationTest, EveryClassKeepsItsOwnTableFallbackAndTexts)
{
    checkEnumeration<UserStatus>(
        "UserStatus",
        {{{0, "Active"}, {1, "Suspended"}, {2, "DeletionInProgress"}},
         UserStatus::Active, UserStatus::Suspended, "Unexpected intValue:", {3, -1, 255}});
    checkEnumeration<UserPropertyKey>(
        "UserPropertyKey",
        {{{0, "Undefined"}, {1, "Title"}, {2, "FirstName"}, {3, "MiddleName"}, {4, "LastName"},
          {5, "Nickname"}, {6, "DateOfBirth"}, {7, "JobTitle"}, {8, "JobDepartment"},
          {9, "JobDescription"}, {10, "PhoneNumbers"}, {11, "EmailAddresses"},
          {12, "SocialProfileUrls"}, {13, "PostalAddresses"}, {14, "PersonalGlobalPermissions"},
          {15, "IsUserForcedToChangeItsPassword"}, {16, "IsUserFromDirectoryServer"}, {17, "UserAvatar"}},
         UserPropertyKey::Undefined, UserPropertyKey::Undefined, "Unexpected intValue:", {18, 1000, -3}});
    checkEnumeration<RoomType>("RoomType", {{{0, "Private"}, {1, "Public"}}, RoomType::Private,
                                            RoomType::Private, "Unexpected value:", {2, -1}});
    checkEnumeration<TextMessageType>(
        "TextMessageType",
        {{{0, "Regular"}, {256, "Issue"}, {512, "Meeting"}}, TextMessageType::Regular,
         TextMessageType::Regular, "Unexpected value:", {1, 2, 257, 768}});
    checkEnumeration<TextMarkupType>(
        "TextMarkupType",
        {{{1, "TextPlain"}, {2, "TextHtml"}, {3, "TextMarkdown"}, {4, "TextCode"}, {5, "TextLatex"}},
         TextMarkupType::TextPlain, TextMarkupType::TextPlain, "Unexpected value:", {0, 6}});
    checkEnumeration<TextMessagePriority>(
        "TextMessagePriority",
        {{{0, "Blocker"}, {1, "Critical"}, {2, "High"}, {3, "Normal"}, {4, "Low"}, {5, "Trivial"}},
         TextMessagePriority::Normal, TextMessagePriority::Normal, "Unexpected value:", {-1, 6, 9}});
    checkEnumeration<IssueType>(
        "IssueType",
        {{{1, "Task"}, {2, "Subtask"}, {3, "Bug"}, {4, "Epic"}, {5, "Story"}, {6, "FeatureRequest"},
          {7, "MergeRequest"}},
         IssueType::Task, IssueType::Task, "Unexpected value:", {0, 8, -1}});
    checkEnumeration<IssueStatus>(
        "IssueStatus",
        {{{1, "Backlog"}, {2, "ToDo"}, {3, "InProgress"}, {4, "ToVerify"}, {5, "Done"}, {7, "Declined"}},
         IssueStatus::Backlog, IssueStatus::Backlog, "Unexpected value:", {0, 6, 8}});
    // AttachmentState's numbers have gaps, and its default (UploadFromClientToServerInProgress)
    // differs from its fallback (Initial), so every gap number falls back to Initial.
    checkEnumeration<AttachmentState>(
        "AttachmentState",
        {{{1, "Initial"},
          {5, "ChecksumCalculationOnClientSideInProgress"},
          {7, "ChecksumCalculationOnClientSideFailed"},
          {8, "UploadFromClientToServerInProgress"},
          {9, "UploadFromClientToServerFailed"},
          {12, "ChecksumVerificationOnServerSideInProgress"},
          {13, "ChecksumVerificationOnServerSideMismatch"},
          {14, "ChecksumVerificationOnServerSideFailed"},
          {15, "ReadyForDownloadFromServerToClient"}},
         AttachmentState::UploadFromClientToServerInProgress, AttachmentState::Initial,
         "Unexpected intValue:", {0, 2, 3, 4, 6, 10, 11, 16, 20}});
    checkEnumeration<LocalDataItemDataType>(
        "LocalDataItemDataType",
        {{{0, "Undefined"},
          {1, "TextMessagesReadTimestamps"},
          {2, "StorageCache"},
          {3, "DirectorySuspendedUser"},
          {4, "DirectoryDepartedUser"}},
         LocalDataItemDataType::Undefined, LocalDataItemDataType::Undefined, "Unexpected value:", {5}});
    checkEnumeration<PermissionState>(
        "PermissionState",
        {{{0, "Denied"}, {1, "Granted"}, {2, "Inherited"}}, PermissionState::Inherited,
         PermissionState::Inherited, "Unexpected intValue:", {3, 5, -1}});
}

TEST(EnumerationTest, AllValuesInNumericOrder)
{
    // allValues lists values by ascending number, so IssueStatus skips 6 and goes straight to 7.
    EXPECT_EQ(numbersOf(UserStatus::allValues()), (QList<int>{0, 1, 2}));
    QList<int> keys;
    for (int i = 0; i <= 17; ++i)
        keys.append(i);
    EXPECT_EQ(numbersOf(UserPropertyKey::allValues()), keys);
    EXPECT_EQ(numbersOf(IssueType::allValues()), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(numbersOf(IssueStatus::allValues()), (QList<int>{1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(numbersOf(PermissionState::allValues()), (QList<int>{0, 1, 2}));
}

TEST(EnumerationTest, UserStatusTransitions)
{
    using S = UserStatus;
    // Rows: current status; columns: new status Active, Suspended, DeletionInProgress.
    const struct {
        S current;
        bool toActive, toSuspended, toDeletion;
    } rows[] = {
        {S::Active, false, true, true},
        {S::Suspended, true, false, true},
        {S::DeletionInProgress, false, true, false},
    };
    // Moving to the current status is never allowed. From DeletionInProgress only Suspended is
    // allowed, while Active and Suspended may each go to either of the other two.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.current.name().toStdString());
        EXPECT_EQ(r.current.isTransitionAllowed(S::Active), r.toActive);
        EXPECT_EQ(r.current.isTransitionAllowed(S::Suspended), r.toSuspended);
        EXPECT_EQ(r.current.isTransitionAllowed(S::DeletionInProgress), r.toDeletion);
    }

    test_support::LogCapture log;
    // A target outside the table is refused and logged as "Unexpected newValue: 7".
    EXPECT_FALSE(UserStatus(S::Active).isTransitionAllowed(static_cast<S::Value>(7)));
    EXPECT_EQ(log.messages(), QStringList{"Unexpected newValue: 7"});
}
