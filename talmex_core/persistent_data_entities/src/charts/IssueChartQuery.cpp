/*
 * Implements IssueChartQuery's filtering and hashing. The constructor sorts the type, status and
 * priority lists, so matches can binary-search them and equal filters given in different orders
 * are stored alike. matches() combines per-field tests in which an empty filter passes everything,
 * with a special rule for assignees. qHash combines per-field hashes so the query can key a cache.
 */
#include "charts/IssueChartQuery.h"

#include "text_message/TextMessageProperties.h"

#include <QHash>

#include <algorithm>

namespace {

template <typename Enum>
bool byValue(Enum a, Enum b)
{
    return a.value() < b.value();
}

// Takes the list by value and returns the sorted copy.
template <typename Enum>
QList<Enum> sortedByValue(QList<Enum> values)
{
    std::sort(values.begin(), values.end(), byValue<Enum>);
    return values;
}

// An empty list lets every value pass; the list is ascending.
template <typename Enum>
bool isEmptyOrContains(const QList<Enum>& values, Enum value)
{
    // std::binary_search needs the list sorted by the same byValue order, which the constructor
    // guarantees.
    return values.isEmpty() || std::binary_search(values.cbegin(), values.cend(), value, byValue<Enum>);
}

bool isEmptyOrContains(const FlatSet<qint64>& ids, qint64 id)
{
    return ids.isEmpty() || ids.contains(id);
}

// Chains each value into the running hash, so the result depends on order; the sorted lists make
// equal filters hash equal.
template <typename Enum>
size_t hashOfValues(const QList<Enum>& values, size_t seed)
{
    size_t hash = seed;
    for (const Enum& value : values)
        hash = qHash(static_cast<int>(value.value()), hash);
    return hash;
}

} // namespace

// Only the three enumeration lists are sorted; the assignee list keeps its order.
IssueChartQuery::IssueChartQuery(const FlatSet<qint64>& userIds, const FlatSet<qint64>& roomIds,
                                 const QList<qint64>& assigneeUserIds, const QList<IssueType>& issueTypes,
                                 const QList<IssueStatus>& issueStatuses,
                                 const QList<TextMessagePriority>& priorities, bool includeUnassigned)
    : m_userIds(userIds),
      m_roomIds(roomIds),
      m_assigneeUserIds(assigneeUserIds),
      m_issueTypes(sortedByValue(issueTypes)),
      m_issueStatuses(sortedByValue(issueStatuses)),
      m_priorities(sortedByValue(priorities)),
      m_includeUnassigned(includeUnassigned)
{
}

// Three cases apply. With no assignee filter and unassigned issues not requested, everything
// passes. An issue with no assignees passes only when includeUnassigned is set. Otherwise at least
// one assignee must be listed. For example, with filter {5} and includeUnassigned set, [] and
// [5,9] pass but [9] fails. With includeUnassigned set and an empty filter, only unassigned issues
// pass.
bool IssueChartQuery::passesAssigneeTest(const QList<qint64>& issueAssignees) const
{
    if (!m_includeUnassigned && m_assigneeUserIds.isEmpty())
        return true;
    if (issueAssignees.isEmpty())
        return m_includeUnassigned;
    // QList::contains is a linear scan of the assignee filter for each issue assignee.
    return std::any_of(issueAssignees.cbegin(), issueAssignees.cend(),
                       [this](qint64 assignee) { return m_assigneeUserIds.contains(assignee); });
}

// The tests short-circuit left to right, so the cheap author and room lookups run first.
bool IssueChartQuery::matches(qint64 authorUserId, qint64 roomId, const TextMessageProperties& properties) const
{
    return isEmptyOrContains(m_userIds, authorUserId) && isEmptyOrContains(m_roomIds, roomId)
        && passesAssigneeTest(properties.m_issueAssignees)
        && isEmptyOrContains(m_issueTypes, properties.m_issueType)
        && isEmptyOrContains(m_issueStatuses, properties.m_issueStatus)
        && isEmptyOrContains(m_priorities, properties.m_priority);
}

// Each field is hashed with the same seed and the results are added.
size_t qHash(const IssueChartQuery& query, size_t seed)
{
    return qHashRange(query.userIds().begin(), query.userIds().end(), seed)
        + qHashRange(query.roomIds().begin(), query.roomIds().end(), seed)
        + qHashRange(query.assigneeUserIds().cbegin(), query.assigneeUserIds().cend(), seed)
        + hashOfValues(query.issueTypes(), seed) + hashOfValues(query.issueStatuses(), seed)
        + hashOfValues(query.priorities(), seed) + qHash(query.includeUnassigned(), seed);
}
