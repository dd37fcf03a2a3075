/*
 * Tests IssueChartQuery, which filters issues by author, room, assignee, type, status and
 * priority. It also tests the query's equality and hash, the IssueChart value holder, and
 * joinInt64List. The assignee rule is checked through a table of cases. The enumeration filters
 * are checked after the query sorts their lists, and equality and hash are checked through a QHash
 * used as a cache.
 */
#include "charts/Int64ListUtil.h"
#include "charts/IssueChart.h"
#include "charts/IssueChartQuery.h"
#include "text_message/TextMessageProperties.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// Builds issue properties with the given assignees; type, status and priority default to Task,
// Backlog and Normal.
TextMessageProperties issue(QList<qint64> assignees, IssueType type = IssueType::Task,
                            IssueStatus status = IssueStatus::Backlog,
                            TextMessagePriority priority = TextMessagePriority::Normal)
{
    TextMessageProperties properties;
    properties.m_issueAssignees = assignees;
    properties.m_issueType = type;
    properties.m_issueStatus = status;
    properties.m_priority = priority;
    return properties;
}

// Builds a query whose only conditions are the assignee list and the unassigned flag; the other
// empty lists impose nothing.
IssueChartQuery assigneeQuery(const QList<qint64>& assignees, bool includeUnassigned)
{
    return IssueChartQuery({}, {}, assignees, {}, {}, {}, includeUnassigned);
}

TEST(IssueChartQuery, AssigneeRule)
{
    struct Case {
        const char* name;
        QList<qint64> queryAssignees;
        bool includeUnassigned;
        QList<qint64> issueAssignees;
        bool matches;
    };
    // The table gives this rule. With no listed assignees, the flag alone limits matches to
    // unassigned issues. With a list, an issue matches if it has any listed assignee, or if it has
    // none and the flag is set. An issue assigned only to unlisted users never matches.
    const QList<Case> cases = {
        {"no condition, unassigned", {}, false, {}, true},
        {"no condition, assigned", {}, false, {5}, true},
        {"unassigned only, unassigned", {}, true, {}, true},
        {"unassigned only, assigned", {}, true, {5}, false},
        {"listed, one of them", {9}, false, {5, 9}, true},
        {"listed, one of them, with unassigned", {9}, true, {5, 9}, true},
        {"listed, none of them", {7}, false, {5, 9}, false},
        {"listed, none of them, with unassigned", {7}, true, {5, 9}, false},
        {"listed, unassigned issue", {7}, false, {}, false},
        {"listed with unassigned, unassigned issue", {7}, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Author and room are both 1 here; with empty author and room sets they never decide the
        // result.
        EXPECT_EQ(assigneeQuery(c.queryAssignees, c.includeUnassigned).matches(1, 1, issue(c.issueAssignees)),
                  c.matches);
    }
}

TEST(IssueChartQuery, AuthorRoomAndEnumerationFilters)
{
    // The default query has no conditions and matches an issue of any type, status and priority.
    const IssueChartQuery everything;
    EXPECT_TRUE(everything.matches(1, 2, issue({}, IssueType::Bug, IssueStatus::Declined, TextMessagePriority::Low)));

    // The author must be 3 or 8 and the room must be 20; each failing case breaks exactly one of
    // the two.
    const IssueChartQuery byAuthorAndRoom(FlatSet<qint64>({3, 8}), FlatSet<qint64>({20}), {}, {}, {}, {}, false);
    EXPECT_TRUE(byAuthorAndRoom.matches(8, 20, issue({})));
    EXPECT_FALSE(byAuthorAndRoom.matches(4, 20, issue({})));
    EXPECT_FALSE(byAuthorAndRoom.matches(3, 21, issue({})));

    // Lists given out of order are sorted, so every listed value is found.
    const IssueChartQuery byEnumerations(
        {}, {}, {}, {IssueType::MergeRequest, IssueType::Task, IssueType::Epic},
        {IssueStatus::Declined, IssueStatus::Backlog, IssueStatus::InProgress, IssueStatus::ToDo},
        {TextMessagePriority::Trivial, TextMessagePriority::Blocker, TextMessagePriority::High}, false);
    // The lists are sorted by the enumerations' numbers (Task 1, Epic 4, MergeRequest 7; Backlog 1
    // through Declined 7; Blocker 0, High 2, Trivial 5), not by the order given.
    EXPECT_EQ(byEnumerations.issueTypes(),
              QList<IssueType>({IssueType::Task, IssueType::Epic, IssueType::MergeRequest}));
    EXPECT_EQ(byEnumerations.issueStatuses(), QList<IssueStatus>({IssueStatus::Backlog, IssueStatus::ToDo,
                                                                  IssueStatus::InProgress, IssueStatus::Declined}));
    EXPECT_EQ(byEnumerations.priorities(), QList<TextMessagePriority>({TextMessagePriority::Blocker,
                                                                       TextMessagePriority::High,
                                                                       TextMessagePriority::Trivial}));
    // Every listed type paired with every listed status matches, so each field is looked up on its
    // own.
    for (IssueType type : {IssueType::MergeRequest, IssueType::Task, IssueType::Epic}) {
        for (IssueStatus status : {IssueStatus::Declined, IssueStatus::Backlog, IssueStatus::InProgress}) {
            EXPECT_TRUE(byEnumerations.matches(1, 1, issue({}, type, status, TextMessagePriority::High)))
                << type.name().toStdString() << " " << status.name().toStdString();
        }
    }
    // Each failing case swaps exactly one field for an unlisted value: Bug, Done, then Normal.
    EXPECT_FALSE(byEnumerations.matches(1, 1, issue({}, IssueType::Bug, IssueStatus::Backlog, TextMessagePriority::High)));
    EXPECT_FALSE(byEnumerations.matches(1, 1, issue({}, IssueType::Task, IssueStatus::Done, TextMessagePriority::High)));
    EXPECT_FALSE(
        byEnumerations.matches(1, 1, issue({}, IssueType::Task, IssueStatus::Backlog, TextMessagePriority::Normal)));
}

TEST(IssueChartQuery, EqualityAndHash)
{
    const IssueChartQuery a(FlatSet<qint64>({1}), FlatSet<qint64>({2}), {5, 9}, {IssueType::Bug, IssueType::Task},
                            {IssueStatus::Done}, {}, true);
    // The enumeration lists are sorted on construction, so their order does
    // not matter; the assignees' order does.
    const IssueChartQuery sameAfterSorting(FlatSet<qint64>({1}), FlatSet<qint64>({2}), {5, 9},
                                           {IssueType::Task, IssueType::Bug}, {IssueStatus::Done}, {}, true);
    const IssueChartQuery otherAssigneeOrder(FlatSet<qint64>({1}), FlatSet<qint64>({2}), {9, 5},
                                             {IssueType::Bug, IssueType::Task}, {IssueStatus::Done}, {}, true);
    const IssueChartQuery otherFlag(FlatSet<qint64>({1}), FlatSet<qint64>({2}), {5, 9},
                                    {IssueType::Bug, IssueType::Task}, {IssueStatus::Done}, {}, false);
    EXPECT_TRUE(a == sameAfterSorting);
    // Queries that compare equal must hash equally under the same seed, or the QHash lookup below
    // would miss.
    EXPECT_EQ(qHash(a, 7), qHash(sameAfterSorting, 7));
    EXPECT_FALSE(a == otherAssigneeOrder);
    EXPECT_FALSE(a == otherFlag);

    QHash<IssueChartQuery, int> cache;
    cache.insert(a, 1);
    cache.insert(otherAssigneeOrder, 2);
    // The different assignee order makes a distinct key, so both entries survive.
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.value(sameAfterSorting), 1);
    // This query differs only in the unassigned flag, so the lookup misses.
    EXPECT_FALSE(cache.contains(otherFlag));
}

TEST(IssueChart, EmptyAndValues)
{
    const IssueChart empty;
    EXPECT_TRUE(empty.textMessageIdsByIssueStatus().isEmpty());
    EXPECT_TRUE(empty.roomIds().isEmpty());
    EXPECT_TRUE(empty.userIds().isEmpty());
    EXPECT_TRUE(empty.assigneeUserIds().isEmpty());

    // The status set is given as {4, 2} and read back as 2, 4.
    const IssueChart chart({{IssueStatus::Done, FlatSet<qint64>({4, 2})}}, FlatSet<qint64>({1}),
                           FlatSet<qint64>({3}), FlatSet<qint64>({5, 9}));
    EXPECT_EQ(chart.textMessageIdsByIssueStatus().value(IssueStatus::Done).values(), QList<qint64>({2, 4}));
    EXPECT_FALSE(chart == empty);
}

TEST(JoinInt64List, Texts)
{
    EXPECT_EQ(joinInt64List({3, 10, 42}, 10), "3,10,42");
    EXPECT_EQ(joinInt64List({}, 10), "");
    // The second argument is the base. Negatives keep their minus sign, and 255 in base 16 prints
    // in lowercase as "ff".
    EXPECT_EQ(joinInt64List({-1, 255}, 16), "-1,ff");
}

} // namespace
