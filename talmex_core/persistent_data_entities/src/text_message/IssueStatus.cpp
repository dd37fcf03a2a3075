#include "text_message/IssueStatus.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<IssueStatus::Value> kIssueStatusEntries[] = {
    {IssueStatus::Backlog, "Backlog"},
    {IssueStatus::ToDo, "ToDo"},
    {IssueStatus::InProgress, "InProgress"},
    {IssueStatus::ToVerify, "ToVerify"},
    {IssueStatus::Done, "Done"},
    {IssueStatus::Declined, "Declined"},
};
constexpr EnumRules<IssueStatus::Value> kIssueStatusRules{
    kIssueStatusEntries, IssueStatus::Backlog, "Unexpected value:"};
} // namespace

IssueStatus IssueStatus::fromInt(int intValue)
{
    return enumFromInt(kIssueStatusRules, intValue);
}

const QList<IssueStatus>& IssueStatus::allValues()
{
    static const QList<IssueStatus> values = enumAllValues<IssueStatus>(kIssueStatusRules);
    return values;
}

QString IssueStatus::name() const
{
    return enumName(kIssueStatusRules, m_value);
}
