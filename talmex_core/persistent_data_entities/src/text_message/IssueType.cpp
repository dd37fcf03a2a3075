#include "text_message/IssueType.h"

#include "enums/EnumTable.h"

namespace {
constexpr EnumEntry<IssueType::Value> kEntries[] = {
    {IssueType::Task, "Task"},
    {IssueType::Subtask, "Subtask"},
    {IssueType::Bug, "Bug"},
    {IssueType::Epic, "Epic"},
    {IssueType::Story, "Story"},
    {IssueType::FeatureRequest, "FeatureRequest"},
    {IssueType::MergeRequest, "MergeRequest"},
};
constexpr EnumRules<IssueType::Value> kRules{kEntries, IssueType::Task, "Unexpected value:"};
} // namespace

IssueType IssueType::fromInt(int intValue)
{
    return enumFromInt(kRules, intValue);
}

const QList<IssueType>& IssueType::allValues()
{
    static const QList<IssueType> values = enumAllValues<IssueType>(kRules);
    return values;
}

QString IssueType::name() const
{
    return enumName(kRules, m_value);
}
