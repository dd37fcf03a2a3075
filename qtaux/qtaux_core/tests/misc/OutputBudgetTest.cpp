#include "misc/OutputBudget.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr qint64 kStep = OutputBudget::kChargeStep;

struct Charge {
    const char* m_address;
    const char* m_user;
    qint64 m_bytes;
};

struct BudgetCase {
    const char* m_name;
    qint64 m_userBound;
    qint64 m_addressBound;
    // One account each, charged in this order.
    std::vector<Charge> m_charges;
    // The accounts dropped, by their place in the order.
    std::vector<int> m_dropped;
};

class OutputBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

} // namespace

TEST_P(OutputBudgetTest, DropsTheHeaviestUntilTheRestFit)
{
    const BudgetCase& c = GetParam();
    auto budget = std::make_shared<OutputBudget>(c.m_userBound, c.m_addressBound);
    QObject context;
    std::vector<int> dropped;
    std::vector<std::unique_ptr<OutputBudget::Account>> accounts;
    for (const Charge& charge : c.m_charges) {
        const int index = int(accounts.size());
        accounts.push_back(std::make_unique<OutputBudget::Account>(
            budget, QLatin1String(charge.m_address), &context, [&dropped, &accounts, index](const QString& reason) {
                EXPECT_TRUE(reason.contains(QLatin1String("holding the most"))) << reason.toStdString();
                dropped.push_back(index);
                accounts.at(index)->charge(0);
            }));
        accounts.back()->setUser(QLatin1String(charge.m_user));
        accounts.back()->charge(charge.m_bytes);
        // Drops are run on the account's thread, later.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dropped, c.m_dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputBudgetTest,
    ::testing::Values(
        BudgetCase{"OneUserBeyondItsBound", 10 * kStep, 0,
                   {{"a", "user 1", 3 * kStep}, {"b", "user 1", 5 * kStep}, {"c", "user 1", 4 * kStep}},
                   {1}},
        BudgetCase{"UsersApartEachWithin", 10 * kStep, 0,
                   {{"a", "user 1", 8 * kStep}, {"a", "user 2", 8 * kStep}, {"a", "user 3", 8 * kStep}},
                   {}},
        BudgetCase{"OneAddressBeyondItsBound", 0, 10 * kStep,
                   {{"a", "user 1", 4 * kStep}, {"a", "user 2", 4 * kStep}, {"b", "user 3", 9 * kStep},
                    {"a", "user 4", 6 * kStep}},
                   {3}},
        BudgetCase{"TheHeaviestGoesNotTheLatest", 10 * kStep, 0,
                   {{"a", "user 1", 6 * kStep}, {"a", "user 1", 4 * kStep}, {"a", "user 1", 3 * kStep}},
                   {0}},
        BudgetCase{"WhatFitsNoStepIsFree", kStep, kStep,
                   {{"a", "user 1", kStep - 1}, {"a", "user 1", kStep - 1}, {"a", "user 1", kStep - 1}},
                   {}},
        BudgetCase{"AnUnboundedBudgetDropsNothing", 0, 0,
                   {{"a", "user 1", 300 * kStep}, {"a", "user 1", 300 * kStep}},
                   {}}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.m_name); });

// A connection that changes hands counts for its new user only.
TEST(OutputBudgetUserTest, AChargeMovesWithItsUser)
{
    auto budget = std::make_shared<OutputBudget>(10 * kStep, 0);
    QObject context;
    int drops = 0;
    const auto drop = [&drops](const QString&) { ++drops; };
    OutputBudget::Account first(budget, QStringLiteral("a"), &context, drop);
    OutputBudget::Account second(budget, QStringLiteral("a"), &context, drop);
    first.setUser(QStringLiteral("user 1"));
    first.charge(8 * kStep);
    second.setUser(QStringLiteral("user 2"));
    second.charge(8 * kStep);
    first.setUser(QStringLiteral("user 3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, 0);
    second.setUser(QStringLiteral("user 3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, 1);
}
