/*
 * Checks PermissionState, a three-valued state: its number and name tables, the logged fallback
 * for unknown values, construction from bool, the order of allValues and how overriddenBy combines
 * two states.
 */
#include "permissions/PermissionState.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

TEST(PermissionStateTest, FromIntAndNameFollowTheTable)
{
    test_support::LogCapture log;
    EXPECT_EQ(PermissionState::fromInt(0), PermissionState::Denied);
    EXPECT_EQ(PermissionState::fromInt(1), PermissionState::Granted);
    EXPECT_EQ(PermissionState::fromInt(2), PermissionState::Inherited);
    EXPECT_EQ(PermissionState(PermissionState::Denied).name(), "Denied");
    EXPECT_EQ(PermissionState(PermissionState::Granted).name(), "Granted");
    EXPECT_EQ(PermissionState(PermissionState::Inherited).name(), "Inherited");
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(PermissionStateTest, UnknownNumberFallsBackToInheritedWithOneLogRecord)
{
    test_support::LogCapture log;
    // 3 is past the table, so fromInt falls back to Inherited and logs one record that names the
    // number.
    EXPECT_EQ(PermissionState::fromInt(3), PermissionState::Inherited);
    EXPECT_EQ(log.messages(), QStringList{"Unexpected intValue: 3"});
    log.clear();
    // An enum value cast from outside the table prints as its number and logs that text in quotes.
    EXPECT_EQ(PermissionState(static_cast<PermissionState::Value>(5)).name(), "5");
    EXPECT_EQ(log.messages(), QStringList{"Unexpected m_value: \"5\""});
}

TEST(PermissionStateTest, BuiltFromBool)
{
    EXPECT_EQ(PermissionState(true), PermissionState::Granted);
    EXPECT_EQ(PermissionState(false), PermissionState::Denied);
    // The default is Inherited, which no bool gives.
    EXPECT_EQ(PermissionState(), PermissionState::Inherited);
}

TEST(PermissionStateTest, AllValuesInOrder)
{
    const QList<PermissionState> expected{PermissionState::Denied, PermissionState::Granted,
                                          PermissionState::Inherited};
    EXPECT_EQ(PermissionState::allValues(), expected);
}

TEST(PermissionStateTest, OverriddenBy)
{
    using S = PermissionState;
    struct Case {
        S base;
        S other;
        S expected;
    };
    // The pairs show that Inherited as the other state leaves the base unchanged, while Denied or
    // Granted replaces it whatever the base.
    const Case cases[] = {
        {S::Denied, S::Granted, S::Granted},     {S::Granted, S::Inherited, S::Granted},
        {S::Inherited, S::Denied, S::Denied},    {S::Inherited, S::Inherited, S::Inherited},
        {S::Granted, S::Denied, S::Denied},      {S::Denied, S::Inherited, S::Denied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.base.overriddenBy(c.other), c.expected) << c.base.name().toStdString() << " by "
                                                            << c.other.name().toStdString();
}
