#pragma once

#include "sets/EqualLists.h"
#include "text_message/DateTimeDuration.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMessagePriority.h"
#include "text_message/TextMessageReadTimestamps.h"
#include "text_message/TextMessageUserReactions.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A text message's priority, edit time, read times, issue and meeting data,
// the message it answers and the users' reactions. A plain mutable record.
class TextMessageProperties {
public:
    TextMessageProperties() = default;

    // Always all nine keys, ascending; assignees in their current order.
    QByteArray toByteArray() const;
    // Unreadable bytes give the default record. Absent or unknown enumeration
    // numbers are logged and give the fallbacks; assignees come back sorted
    // without repeats.
    static TextMessageProperties fromByteArray(const QByteArray& bytes);
    // Only the read times of a properties byte form, the rest left undecoded.
    static TextMessageReadTimestamps readTimestampsFromByteArray(const QByteArray& bytes);

    // The reactions are not printed.
    QString toString() const;

    // Member by member; the assignees through equalLists (see there).
    friend bool operator==(const TextMessageProperties& a, const TextMessageProperties& b)
    {
        return a.m_priority == b.m_priority && a.m_lastEditedUtcMillis == b.m_lastEditedUtcMillis
            && a.m_textMessageReadTimestamps == b.m_textMessageReadTimestamps && a.m_issueType == b.m_issueType
            && a.m_issueStatus == b.m_issueStatus && equalLists(a.m_issueAssignees, b.m_issueAssignees)
            && a.m_dateTimeDuration == b.m_dateTimeDuration
            && a.m_repliedToTextMessageId == b.m_repliedToTextMessageId
            && a.m_textMessageUserReactions == b.m_textMessageUserReactions;
    }

    TextMessagePriority m_priority = TextMessagePriority::Normal;
    qint64 m_lastEditedUtcMillis = 0;
    TextMessageReadTimestamps m_textMessageReadTimestamps;
    IssueType m_issueType = IssueType::Task;
    IssueStatus m_issueStatus = IssueStatus::Backlog;
    QList<qint64> m_issueAssignees;
    DateTimeDuration m_dateTimeDuration;
    qint64 m_repliedToTextMessageId = -1;
    TextMessageUserReactions m_textMessageUserReactions;
};
