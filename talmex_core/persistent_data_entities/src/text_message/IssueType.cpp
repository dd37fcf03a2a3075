#include "text_message/IssueType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<IssueType::Value> kIssueTypeEntries[] = {
    {IssueType::Task, "Task"},
    {IssueType::Subtask, "Subtask"},
    {IssueType::Bug, "Bug"},
    {IssueType::Epic, "Epic"},
    {IssueType::Story, "Story"},
    {IssueType::FeatureRequest, "FeatureRequest"},
    {IssueType::MergeRequest, "MergeRequest"},
};
constexpr EnumRules<IssueType::Value> kIssueTypeRules{kIssueTypeEntries, IssueType::Task, "Unexpected value:"};
} // namespace

IssueType IssueType::fromInt(int intValue)
{
    return enumFromInt(kIssueTypeRules, intValue);
}

const QList<IssueType>& IssueType::allValues()
{
    static const QList<IssueType> values = enumAllValues<IssueType>(kIssueTypeRules);
    return values;
}

QString IssueType::name() const
{
    return enumName(kIssueTypeRules, m_value);
}
