#pragma once

#include <QList>
#include <QString>

// The kind of an issue.
class IssueType {
public:
    enum Value : quint8 {
        Task = 1,
        Subtask = 2,
        Bug = 3,
        Epic = 4,
        Story = 5,
        FeatureRequest = 6,
        MergeRequest = 7,
    };

    constexpr IssueType(Value value = Task) : m_value(value) {}
    static IssueType fromInt(int intValue);
    static const QList<IssueType>& allValues();

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(IssueType a, IssueType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
