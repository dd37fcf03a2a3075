#pragma once

#include <QList>
#include <QString>

// The workflow status of an issue (there is no 6).
class IssueStatus {
public:
    enum Value : quint8 {
        Backlog = 1,
        ToDo = 2,
        InProgress = 3,
        ToVerify = 4,
        Done = 5,
        Declined = 7,
    };

    constexpr IssueStatus(Value value = Backlog) : m_value(value) {}
    static IssueStatus fromInt(int intValue);
    static const QList<IssueStatus>& allValues();

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(IssueStatus a, IssueStatus b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
