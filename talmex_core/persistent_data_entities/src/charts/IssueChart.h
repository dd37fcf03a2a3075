/*
 * Declares IssueChart, a read-only result holding issue message ids grouped by status plus the
 * sets of rooms, authors and assignees found among them. It also supplies the qHash overload that
 * lets IssueStatus key a QHash. Instances are built whole through the constructor and compared
 * field by field.
 */
#pragma once

#include "sets/FlatSet.h"
#include "text_message/IssueStatus.h"

#include <QHash>

// Hashes the status's numeric value, so two statuses with the same value() hash alike, as the
// QHash key type needs.
inline size_t qHash(IssueStatus status, size_t seed = 0)
{
    return qHash(static_cast<int>(status.value()), seed);
}

// The answer to an issue chart query: the matching issues by status, and the
// rooms, authors and assignees that occur among them.
class IssueChart {
public:
    using TextMessageIdsByIssueStatus = QHash<IssueStatus, FlatSet<qint64>>;

    IssueChart() = default;
    IssueChart(const TextMessageIdsByIssueStatus& textMessageIdsByIssueStatus, const FlatSet<qint64>& roomIds,
               const FlatSet<qint64>& userIds, const FlatSet<qint64>& assigneeUserIds)
        : m_textMessageIdsByIssueStatus(textMessageIdsByIssueStatus),
          m_roomIds(roomIds),
          m_userIds(userIds),
          m_assigneeUserIds(assigneeUserIds)
    {
    }

    const TextMessageIdsByIssueStatus& textMessageIdsByIssueStatus() const { return m_textMessageIdsByIssueStatus; }
    const FlatSet<qint64>& roomIds() const { return m_roomIds; }
    const FlatSet<qint64>& userIds() const { return m_userIds; }
    const FlatSet<qint64>& assigneeUserIds() const { return m_assigneeUserIds; }

    // QHash equality ignores insertion order, so charts built in different orders compare equal.
    friend bool operator==(const IssueChart& a, const IssueChart& b)
    {
        return a.m_textMessageIdsByIssueStatus == b.m_textMessageIdsByIssueStatus && a.m_roomIds == b.m_roomIds
            && a.m_userIds == b.m_userIds && a.m_assigneeUserIds == b.m_assigneeUserIds;
    }

private:
    TextMessageIdsByIssueStatus m_textMessageIdsByIssueStatus;
    FlatSet<qint64> m_roomIds;
    FlatSet<qint64> m_userIds;
    FlatSet<qint64> m_assigneeUserIds;
};
