#include "text_message/IssueStatus.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<IssueStatus::Value> kEntries[] = {
    {IssueStatus::Backlog, "Backlog"},
    {IssueStatus::ToDo, "ToDo"},
    {IssueStatus::InProgress, "InProgress"},
    {IssueStatus::ToVerify, "ToVerify"},
    {IssueStatus::Done, "Done"},
    {IssueStatus::Declined, "Declined"},
};
constexpr EnumRules<IssueStatus::Value> kRules{kEntries, IssueStatus::Backlog, "Unexpected value:"};
} // namespace

IssueStatus IssueStatus::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

const QList<IssueStatus>& IssueStatus::allValues()
{
    static const QList<IssueStatus> values = enumAllValues<IssueStatus>(kRules);
    return values;
}

QString IssueStatus::name() const
{
    return enumName(kRules, m_value);
}
