/*
 * Drives the text-message handlers through the fixture's answer() with requests to create, edit,
 * delete, mark as read and set single fields, then checks the stored message, the response's error
 * and the engine events recorded. SetUp puts two users in two public rooms, and each room holds
 * one message: 100 in kWritingRoom by kReaderOfRoom, and 200 in kOtherRoom by kWriter. That lets
 * replies be tried across rooms. stored() reads a message back from the engine. Tests call
 * takeEvents() to drop the events of their own setup before the step whose events they check.
 */
#include "HandlerTestFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "handlers/text_messages/TextMessageWriting.h"

#include "TestUtil.h"

#include <QDateTime>

#include <functional>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// kWriter belongs to both rooms and kReaderOfRoom only to kWritingRoom, so a reply from
// kWritingRoom to message 200 names a parent the writer can see but in another room.
constexpr qint64 kWriter = 1;
constexpr qint64 kReaderOfRoom = 2;
constexpr qint64 kWritingRoom = 10;
constexpr qint64 kOtherRoom = 11;

class TextMessageWritingTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kWriter);
        addUser(kReaderOfRoom);
        addRoom(kWritingRoom, RoomType::Public, {kWriter, kReaderOfRoom});
        addRoom(kOtherRoom, RoomType::Public, {kWriter});
        addTextMessage(100, kReaderOfRoom, kWritingRoom);
        addTextMessage(200, kWriter, kOtherRoom);
    }

    // A missing id yields a message whose isNull() is true, which the deletion test relies on.
    TextMessage stored(qint64 textMessageId) const
    {
        return m_engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    }
};

// Builds a regular plain-text post with empty properties bytes; parentId 0 is what the first test
// uses for a top-level post.
CreateTextMessageRequest newTextMessage(qint64 roomId, qint64 parentId, const QString& text)
{
    return CreateTextMessageRequest(5, roomId, parentId, TextMessageType::Regular, TextMarkupType::TextPlain, text,
                                    QByteArray());
}

} // namespace

TEST_F(TextMessageWritingTest, CreatingAMessageAnswersItsIdAfterItsEvent)
{
    // The capture is alive only around this one answer, so the empty check below covers just the
    // creation.
    test_support::LogCapture log;
    const auto response = answer(scope(kWriter), newTextMessage(kWritingRoom, 0, QStringLiteral("hello")));
    // The common post carries no properties and writes no log record.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(response->error(), client_server_protocol::ResponseError());
    const TextMessage created = stored(response->createdTextMessageId());
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.userId(), kWriter);
    EXPECT_EQ(created.text(), QStringLiteral("hello"));
    // Exactly one event is expected, so a creation that also emitted an update event would fail
    // here.
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("TextMessagesCreatedEngineEvent")});
}

// The id the counter hands out next is taken already (a file written
// elsewhere): the post is answered with an error, never with that id.
TEST_F(TextMessageWritingTest, APostTheStorageRefusesIsAnsweredWithAnError)
{
    // The id one past nextTextMessageId() is filled directly through addTextMessage, so the
    // handler's store of the new post meets an id already in use.
    const qint64 taken = m_engine->textMessageEngine()->nextTextMessageId() + 1;
    addTextMessage(taken, kReaderOfRoom, kWritingRoom);
    // The old text is kept to prove below that the refused post did not overwrite the existing
    // message.
    const QString before = stored(taken).text();
    // Clears the events recorded so far, so the final check sees only what the refused post
    // emitted.
    takeEvents();
    const auto response = answer(scope(kWriter), newTextMessage(kWritingRoom, 0, QStringLiteral("lost?")));
    EXPECT_EQ(response->error().errorText(), QStringLiteral("The text message could not be stored."));
    // -1 is the id the response carries when nothing was created.
    EXPECT_EQ(response->createdTextMessageId(), -1);
    EXPECT_EQ(stored(taken).text(), before);
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(TextMessageWritingTest, AReplyNeedsItsParentInTheSameRoom)
{
    // Message 100 lies in kWritingRoom, so this reply is accepted and keeps 100 as its parent.
    const auto reply = answer(scope(kWriter), newTextMessage(kWritingRoom, 100, QStringLiteral("re")));
    EXPECT_EQ(reply->error(), client_server_protocol::ResponseError());
    EXPECT_EQ(stored(reply->createdTextMessageId()).parentTextMessageId(), 100);
    // Drops the reply's creation event so the refusals below can be checked for emitting none.
    takeEvents();

    // Message 200 exists but in kOtherRoom; the error names both the parent id and the target room
    // id.
    const auto foreignParent = answer(scope(kWriter), newTextMessage(kWritingRoom, 200, QStringLiteral("re")));
    EXPECT_EQ(foreignParent->error().errorText(),
              QStringLiteral("Parent TextMessage is not in the room: parentTextMessageId=200, roomId=10."));
    EXPECT_EQ(foreignParent->createdTextMessageId(), -1);
    // A parent that does not exist gets the generic not-found text, not the room-mismatch text.
    const auto missingParent = answer(scope(kWriter), newTextMessage(kWritingRoom, 999, QStringLiteral("re")));
    EXPECT_EQ(missingParent->error().errorText(), EngineUtil::textMessageNotFoundText(999));
    // A negative parent names no message: stored, the message would belong
    // to no discussion and never show among the room's top-level messages.
    const auto negativeParent = answer(scope(kWriter), newTextMessage(kWritingRoom, -5, QStringLiteral("re")));
    EXPECT_EQ(negativeParent->error().errorText(), EngineUtil::textMessageNotFoundText(-5));
    EXPECT_EQ(negativeParent->createdTextMessageId(), -1);
    // None of the three refused replies emitted an event.
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(TextMessageWritingTest, EditingKeepsTheReadersDataAndTakesTheRest)
{
    // Gives message 100 a read time and a reaction from another user, written straight to the
    // engine, so the edit has reader data to keep.
    TextMessage withReaders = stored(100);
    withReaders.properties().m_textMessageReadTimestamps.insert(kReaderOfRoom, 1234);
    withReaders.properties().m_textMessageUserReactions.setUserReaction(kReaderOfRoom, QStringLiteral("+1"));
    m_engine->textMessageEngine()->updateTextMessage(withReaders);

    // The request tries to set every kind of field, including a read time and a reaction for the
    // editor, to show which fields an edit takes from the request and which it ignores.
    TextMessageProperties requested;
    requested.m_priority = TextMessagePriority::fromInt(2);
    requested.m_repliedToTextMessageId = 42;
    requested.m_textMessageReadTimestamps.insert(kWriter, 1);
    requested.m_textMessageUserReactions.setUserReaction(kWriter, QStringLiteral("x"));
    const auto response = answer(scope(kWriter), UpdateTextMessageRequest(6, 100, TextMessageType::Issue,
                                                                          TextMarkupType::TextMarkdown,
                                                                          QStringLiteral("edited"),
                                                                          requested.toByteArray()));
    EXPECT_EQ(response->updatedTextMessageId(), 100);
    const TextMessage edited = stored(100);
    EXPECT_EQ(edited.text(), QStringLiteral("edited"));
    EXPECT_EQ(edited.textMessageType(), TextMessageType::Issue);
    EXPECT_EQ(edited.textMarkupType(), TextMarkupType::TextMarkdown);
    EXPECT_EQ(edited.properties().m_priority, requested.m_priority);
    EXPECT_EQ(edited.properties().m_repliedToTextMessageId, 42);
    // The edit stamps its own time, so any positive value passes.
    EXPECT_GT(edited.properties().m_lastEditedUtcMillis, 0);
    // Reactions come from the stored message; the request's "x" from kWriter is dropped.
    EXPECT_EQ(edited.properties().m_textMessageUserReactions, withReaders.properties().m_textMessageUserReactions);
    // The editor has read it now; nobody else's time comes from the request.
    EXPECT_TRUE(edited.properties().m_textMessageReadTimestamps.contains(kWriter));
    // The editor's read time is the edit time, not the 1 sent in the request.
    EXPECT_NE(edited.properties().m_textMessageReadTimestamps.value(kWriter), 1);

    // Editing an id that does not exist answers -1 and the not-found text.
    const auto missing = answer(scope(kWriter), UpdateTextMessageRequest(6, 999, TextMessageType::Regular,
                                                                         TextMarkupType::TextPlain, QString(),
                                                                         QByteArray()));
    EXPECT_EQ(missing->updatedTextMessageId(), -1);
    EXPECT_EQ(missing->error().errorText(), EngineUtil::textMessageNotFoundText(999));
}

TEST_F(TextMessageWritingTest, DeletingAnswersNoErrorAlsoForAMissingMessage)
{
    // The second delete hits an id that is already gone and still answers an empty error.
    EXPECT_EQ(answer(scope(kWriter), DeleteTextMessageRequest(7, 100))->error(), client_server_protocol::ResponseError());
    EXPECT_TRUE(stored(100).isNull());
    EXPECT_EQ(answer(scope(kWriter), DeleteTextMessageRequest(7, 100))->error(), client_server_protocol::ResponseError());
}

TEST_F(TextMessageWritingTest, ReadTimestampsAreCappedAtNowAndRaisedToTheEarliest)
{
    // A second message makes each row's id list two long; only message 100 is checked.
    addTextMessage(101, kReaderOfRoom, kWritingRoom);
    // ids and timestamps are parallel lists: timestamps[i] is meant for ids[i].
    struct Row {
        const char* what;
        QList<qint64> ids;
        QList<qint64> timestamps;
        // -1: now; 0: not stamped.
        qint64 expected;
    };
    // A timestamp later than any moment this test runs in, so it must be capped.
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 86400000;
    // Rows: an empty timestamp list stamps now for each id, 1000 is raised to
    // kEarliestReadTimestampUtcMillis, the future value is lowered to now, and a one-element
    // timestamp list for two ids stamps nothing, yet still answers no error.
    const Row rows[] = {
        {"no timestamps: now for every id", {100, 101}, {}, -1},
        {"too early", {100, 101}, {1000, 1000}, kEarliestReadTimestampUtcMillis},
        {"in the future", {100, 101}, {future, future}, -1},
        {"lists of different lengths", {100, 101}, {1000}, 0},
    };
    for (const Row& row : rows) {
        // Read times are cleared before each row, so a stamp from an earlier row cannot satisfy a
        // later one.
        TextMessage reset = stored(100);
        reset.properties().m_textMessageReadTimestamps.clear();
        m_engine->textMessageEngine()->updateTextMessage(reset);
        // Together with after, this brackets the moment "now" was taken, so a capped stamp must
        // fall between them.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto response = answer(scope(kWriter), SetTextMessagesReadTimestampsRequest(8, row.ids, row.timestamps));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(response->error(), client_server_protocol::ResponseError()) << row.what;
        const TextMessageReadTimestamps readTimes = stored(100).properties().m_textMessageReadTimestamps;
        if (row.expected == 0) {
            EXPECT_FALSE(readTimes.contains(kWriter)) << row.what;
        } else if (row.expected == -1) {
            EXPECT_GE(readTimes.value(kWriter), before) << row.what;
            EXPECT_LE(readTimes.value(kWriter), after) << row.what;
        } else {
            EXPECT_EQ(readTimes.value(kWriter), row.expected) << row.what;
        }
    }
}

// full comes from EngineUtil, and shortText spells the same not-found message for 999 literally;
// as the test's name says, the two differ by the trailing period.
TEST_F(TextMessageWritingTest, SettersOfAMissingMessageNameItWithOrWithoutThePeriod)
{
    using client_server_protocol::Response;
    const QString full = EngineUtil::textMessageNotFoundText(999);
    const QString shortText = QStringLiteral("TextMessage not found by textMessageId=999");
    struct Row {
        const char* what;
        // Each lambda captures writer by reference; they run only inside the loop below, while
        // writer is still in scope.
        std::function<std::unique_ptr<Response>()> run;
        QString expected;
    };
    const HandlerScope writer = scope(kWriter);
    const Row rows[] = {
        {"assignees", [&] { return answer(writer, SetIssueAssigneesRequest(1, 999, FlatSet<qint64>({1}))); }, full},
        {"reaction", [&] { return answer(writer, SetTextMessageUserReactionRequest(1, 999, QStringLiteral("+1"))); },
         full},
        {"type", [&] { return answer(writer, SetTextMessageTypeRequest(1, 999, TextMessageType::Issue)); }, shortText},
        {"priority",
         [&] { return answer(writer, SetTextMessagePriorityRequest(1, 999, TextMessagePriority::fromInt(1))); },
         shortText},
        {"issue type", [&] { return answer(writer, SetIssueTypeRequest(1, 999, IssueType::fromInt(1))); }, shortText},
        {"issue status", [&] { return answer(writer, SetIssueStatusRequest(1, 999, IssueStatus::fromInt(1))); },
         shortText},
        {"meeting",
         [&] { return answer(writer, SetMeetingDateTimeDurationRequest(1, 999, DateTimeDuration(1, 2))); },
         shortText},
    };
    for (const Row& row : rows) {
        // Each row runs its own request against the missing id 999 and expects CommonError plus
        // that row's text.
        const std::unique_ptr<Response> response = row.run();
        EXPECT_EQ(response->error().errorCode(), client_server_protocol::ResponseErrorCode::CommonError) << row.what;
        EXPECT_EQ(response->error().errorText(), row.expected) << row.what;
    }
    // A setter aimed at a missing message emits no event.
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(TextMessageWritingTest, SettersStoreTheirFieldEvenWhenItDoesNotChange)
{
    const HandlerScope writer = scope(kWriter);
    // Sending the same status a second time below still emits an update event, so a setter writes
    // even when the value is unchanged.
    answer(writer, SetIssueStatusRequest(1, 100, IssueStatus::fromInt(2)));
    EXPECT_EQ(stored(100).properties().m_issueStatus, IssueStatus::fromInt(2));
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("TextMessagesUpdatedEngineEvent")});
    answer(writer, SetIssueStatusRequest(1, 100, IssueStatus::fromInt(2)));
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("TextMessagesUpdatedEngineEvent")});

    answer(writer, SetIssueTypeRequest(1, 100, IssueType::fromInt(1)));
    answer(writer, SetTextMessagePriorityRequest(1, 100, TextMessagePriority::fromInt(1)));
    // Assignees sent as {2, 1} are read back as {1, 2}.
    answer(writer, SetIssueAssigneesRequest(1, 100, FlatSet<qint64>({2, 1})));
    answer(writer, SetMeetingDateTimeDurationRequest(1, 100, DateTimeDuration(5000, 60000)));
    const TextMessage changed = stored(100);
    EXPECT_EQ(changed.properties().m_issueType, IssueType::fromInt(1));
    EXPECT_EQ(changed.properties().m_priority, TextMessagePriority::fromInt(1));
    EXPECT_EQ(changed.properties().m_issueAssignees, (QList<qint64>{1, 2}));
    EXPECT_EQ(changed.properties().m_dateTimeDuration, DateTimeDuration(5000, 60000));
    // Each setter also records the acting user's read time on the message.
    EXPECT_TRUE(changed.properties().m_textMessageReadTimestamps.contains(kWriter));
}

TEST_F(TextMessageWritingTest, TypeChangesResetTheIssueAndMeetingFields)
{
    // Makes message 100 a meeting with an old date, a duration and assignee 2, written straight to
    // the engine.
    TextMessage meeting = stored(100);
    meeting.setTextMessageType(TextMessageType::Meeting);
    meeting.properties().m_dateTimeDuration = DateTimeDuration(1, 2);
    meeting.properties().m_issueAssignees = {2};
    m_engine->textMessageEngine()->updateTextMessage(meeting);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Setting Meeting on a message that is already a meeting still restarts it: the date becomes
    // at least before, and the duration becomes kNewMeetingDurationMillis.
    answer(scope(kWriter), SetTextMessageTypeRequest(1, 100, TextMessageType::Meeting));
    const DateTimeDuration restarted = stored(100).properties().m_dateTimeDuration;
    EXPECT_GE(restarted.dateTimeUtcMillis(), before);
    EXPECT_EQ(restarted.durationMillis(), kNewMeetingDurationMillis);

    answer(scope(kWriter), SetTextMessageTypeRequest(1, 100, TextMessageType::Issue));
    EXPECT_EQ(stored(100).textMessageType(), TextMessageType::Issue);
    // Switching to Issue replaces the stored assignee 2 with just the acting user.
    EXPECT_EQ(stored(100).properties().m_issueAssignees, QList<qint64>{kWriter});
}

TEST_F(TextMessageWritingTest, AReactionLeavesTheReadTimesAndIsStoredEvenWhenNothingChanges)
{
    // Seeds another user's read time and clears its update event, so only the reaction's event is
    // counted.
    TextMessage read = stored(100);
    read.properties().m_textMessageReadTimestamps.insert(kReaderOfRoom, 1234);
    m_engine->textMessageEngine()->updateTextMessage(read);
    takeEvents();

    // An empty reaction still stores, emits one update event, keeps the other reader's time, and
    // raises the modification time past the seeded one.
    answer(scope(kWriter), SetTextMessageUserReactionRequest(1, 100, QString()));
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("TextMessagesUpdatedEngineEvent")});
    EXPECT_EQ(stored(100).properties().m_textMessageReadTimestamps.value(kReaderOfRoom), 1234);
    EXPECT_GT(stored(100).lastModifiedUtcMillis(), read.lastModifiedUtcMillis());
}

} // namespace handler_test
