#pragma once

#include "sets/EqualLists.h"
#include "sets/FlatSet.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMessagePriority.h"

#include <QList>
#include <QtGlobal>

class TextMessageProperties;

// The filter of an issue chart: which authors, rooms, assignees, issue types,
// statuses and priorities pass. An empty list lets every value pass; see
// matches() for the assignee rule. Used as a cache key, hence == and qHash.
class IssueChartQuery {
public:
    IssueChartQuery() = default;
    // Sorts the three enumeration lists ascending; the assignee list keeps its
    // order.
    IssueChartQuery(const FlatSet<qint64>& userIds, const FlatSet<qint64>& roomIds,
                    const QList<qint64>& assigneeUserIds, const QList<IssueType>& issueTypes,
                    const QList<IssueStatus>& issueStatuses, const QList<TextMessagePriority>& priorities,
                    bool includeUnassigned);

    const FlatSet<qint64>& userIds() const { return m_userIds; }
    const FlatSet<qint64>& roomIds() const { return m_roomIds; }
    const QList<qint64>& assigneeUserIds() const { return m_assigneeUserIds; }
    const QList<IssueType>& issueTypes() const { return m_issueTypes; }
    const QList<IssueStatus>& issueStatuses() const { return m_issueStatuses; }
    const QList<TextMessagePriority>& priorities() const { return m_priorities; }
    bool includeUnassigned() const { return m_includeUnassigned; }

    // Whether an issue of this author in this room passes the filter.
    bool matches(qint64 authorUserId, qint64 roomId, const TextMessageProperties& properties) const;

    friend bool operator==(const IssueChartQuery& a, const IssueChartQuery& b)
    {
        return a.m_userIds == b.m_userIds && a.m_roomIds == b.m_roomIds && equalLists(a.m_assigneeUserIds, b.m_assigneeUserIds)
            && a.m_issueTypes == b.m_issueTypes && a.m_issueStatuses == b.m_issueStatuses
            && a.m_priorities == b.m_priorities && a.m_includeUnassigned == b.m_includeUnassigned;
    }

private:
    bool passesAssigneeTest(const QList<qint64>& issueAssignees) const;

    FlatSet<qint64> m_userIds;
    FlatSet<qint64> m_roomIds;
    QList<qint64> m_assigneeUserIds;
    QList<IssueType> m_issueTypes;
    QList<IssueStatus> m_issueStatuses;
    QList<TextMessagePriority> m_priorities;
    bool m_includeUnassigned = false;
};

size_t qHash(const IssueChartQuery& query, size_t seed = 0);
