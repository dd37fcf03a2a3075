/*
 * Checks read-only queries of the text message engine over data built with the EngineFixture
 * helpers. These cover the previous message in a room, a user's meetings ordered by start, and the
 * comments, authors and last contribution of a discussion. An expected message is compared by id
 * through idOf, where 0 stands for a null message. Bad ids are checked through the log messages
 * they produce, and the last test confirms that the queries emit no engine events.
 */
#include "EngineFixture.h"

#include "engine/TextMessageEngine.h"
#include "sets/FlatSet.h"

#include <TestUtil.h>

namespace {

qint64 idOf(const TextMessage& textMessage)
{
    return textMessage.isNull() ? 0 : textMessage.textMessageId();
}

} // namespace

class TextMessageQueryTest : public EngineFixture {
protected:
    TextMessageEngine* textMessages() { return m_engine->textMessageEngine(); }

    // Creates a top-level Meeting by user 1 in the room, carrying the start in m_dateTimeDuration,
    // and discards its events.
    void addMeeting(qint64 textMessageId, qint64 roomId, const DateTimeDuration& start)
    {
        TextMessageProperties properties;
        properties.m_dateTimeDuration = start;
        textMessages()->createTextMessage(TextMessage(textMessageId, 1, roomId, 0, TextMessageType::Meeting,
                                                      TextMarkupType::TextPlain, QStringLiteral("meeting"),
                                                      properties, 1000, 1000));
        takeEvents();
    }
};

TEST_F(TextMessageQueryTest, PreviousMessageIsTheNextSmallerIdOfTheSameRoomCommentsIncluded)
{
    addUser(1);
    addPublicRoom(10, {1});
    addPublicRoom(20, {1});
    addTextMessage(1, 1, 10);
    addTextMessage(2, 1, 10, 1);
    addTextMessage(3, 1, 20);
    addTextMessage(5, 1, 10);

    // The previous message is the largest smaller id in the same room, comments included.
    const QList<std::pair<qint64, qint64>> cases = {
        {5, 2}, // the comment counts, the other room's message does not
        {2, 1},
        {1, 0}, // the first of its room
        {3, 0}, // the only one of its room
        {99, 0}, // not stored
    };
    for (const auto& [textMessageId, previousId] : cases)
        EXPECT_EQ(idOf(textMessages()->getPreviousTextMessage(textMessageId)), previousId) << textMessageId;
}

TEST_F(TextMessageQueryTest, MeetingsOfTheUsersRoomsSortedByStartUndatedAtTheEpoch)
{
    addUser(1);
    addUser(2);
    addUser(3);
    addPublicRoom(10, {1});
    addPublicRoom(20, {1});
    addPublicRoom(30, {1, 2});
    addPublicRoom(40, {1});
    addMeeting(101, 10, DateTimeDuration(5000, 60));
    // Undated, so sorted as starting at 0: after 106 (-100) and before 103 (1000).
    addMeeting(102, 20, DateTimeDuration());
    addMeeting(103, 10, DateTimeDuration(1000, 60));
    addMeeting(104, 30, DateTimeDuration(3000, 60));
    addTextMessage(105, 1, 20); // a regular message is no meeting
    addMeeting(106, 10, DateTimeDuration(-100, 60));
    addMeeting(107, 40, DateTimeDuration(2000, 60));

    // User 2 belongs only to room 30; user 3 to no room.
    EXPECT_EQ(textMessages()->getMeetingTextMessagesByUserId(1), QList<qint64>({106, 102, 103, 107, 104, 101}));
    EXPECT_EQ(textMessages()->getMeetingTextMessagesByUserId(2), QList<qint64>({104}));
    EXPECT_TRUE(textMessages()->getMeetingTextMessagesByUserId(3).isEmpty());
    // An unknown user gets an empty list.
    EXPECT_TRUE(textMessages()->getMeetingTextMessagesByUserId(99).isEmpty());
}

TEST_F(TextMessageQueryTest, DiscussionCommentsAuthorsAndLastContribution)
{
    for (qint64 userId : {1, 2, 3})
        addUser(userId);
    addPublicRoom(10, {1, 2, 3});
    addTextMessage(1, 1, 10);
    addTextMessage(2, 3, 10, 1);
    addTextMessage(4, 2, 10, 1);
    addTextMessage(5, 2, 10); // top level, no comments
    addTextMessage(6, 3, 10, 1);
    addTextMessage(8, 1, 10);
    addTextMessage(9, 1, 10, 8); // commented only by its own author

    struct Case {
        qint64 topLevelId;
        QList<qint64> commentIds;
        QList<qint64> userIds;
    };
    // Comment ids come back ascending. The authors are the distinct comment authors, sorted, so
    // user 3, who commented twice under 1, appears once. The top-level author counts only through
    // a comment, as under 8.
    const QList<Case> discussions = {
        {1, {2, 4, 6}, {2, 3}},
        {5, {}, {}},
        {8, {9}, {1}},
    };
    test_support::LogCapture log;
    for (const Case& c : discussions) {
        EXPECT_EQ(textMessages()->getDiscussionTextMessageIds(c.topLevelId).values(), c.commentIds) << c.topLevelId;
        EXPECT_EQ(textMessages()->getDiscussionUserIds(c.topLevelId).values(), c.userIds) << c.topLevelId;
    }
    // The valid queries log nothing.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();

    // A comment where a top-level message is expected, and an id that is not stored.
    EXPECT_TRUE(textMessages()->getDiscussionTextMessageIds(4).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("\"Top level TextMessage expected by textMessageId=4.\"")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(textMessages()->getDiscussionUserIds(99).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("\"TextMessage not found by textMessageId=99.\"")));

    // The user's latest message in the discussion, with the top-level message counting too. The
    // higher id wins, so user 1 gets 9 rather than 8.
    const QList<std::tuple<qint64, qint64, qint64>> lastContributions = {
        // user, top-level message, expected message (0: none)
        {3, 1, 6},
        {2, 1, 4},
        {1, 1, 1}, // the top-level message itself
        {2, 5, 5},
        {3, 5, 0},
        {1, 8, 9},
        {2, 8, 0},
    };
    for (const auto& [userId, topLevelId, expectedId] : lastContributions) {
        EXPECT_EQ(idOf(textMessages()->getLastTextMessageByUserIdInDiscussion(userId, topLevelId)), expectedId)
            << userId << " in " << topLevelId;
    }
    // The queries emit no engine events.
    EXPECT_TRUE(takeEvents().isEmpty());
}
