/*
 * Checks ApplicationLoggerSettings' clamping, its defaults, the null placeholder and equality,
 * reading its public fields directly.
 */
#include "ApplicationLoggerSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationLoggerSettingsTest, ConstructorClampsSizeAndCount)
{
    // Each case pairs a raw size and count with what the constructor keeps: size is held between
    // 1048576 and 1073741824 and count between 1 and 1024, so zero and negatives go to the lower
    // bound and 2 GiB with 5000 to the upper.
    const struct {
        qint64 size;
        int count;
        qint64 expectedSize;
        int expectedCount;
    } cases[] = {
        {0, 0, 1048576, 1},
        {2LL * 1024 * 1024 * 1024, 5000, 1073741824, 1024},
        {104857600, 50, 104857600, 50},
        {-5, -5, 1048576, 1},
    };
    for (const auto& c : cases) {
        const ApplicationLoggerSettings s(true, false, LogLevel::Info, c.size, c.count, false, QString(), "/x");
        EXPECT_FALSE(s.isNull());
        EXPECT_EQ(s.m_maxLogFileSize, c.expectedSize) << c.size;
        EXPECT_EQ(s.m_maxLogFilesCount, c.expectedCount) << c.count;
    }
}

TEST(ApplicationLoggerSettingsTest, DefaultsPlaceholderAndEquality)
{
    const ApplicationLoggerSettings defaults;
    EXPECT_FALSE(defaults.isNull());
    EXPECT_TRUE(defaults.m_consoleOutputEnabled);
    EXPECT_TRUE(defaults.m_fileOutputEnabled);
    EXPECT_EQ(defaults.m_logLevel, LogLevel::Debug);
    EXPECT_EQ(defaults.m_maxLogFileSize, 1048576);
    EXPECT_EQ(defaults.m_maxLogFilesCount, 10);
    EXPECT_FALSE(defaults.m_methodFilterEnabled);

    // createNull gives a flagged placeholder with level Critical and size 0, which is unequal to
    // the defaults.
    const ApplicationLoggerSettings placeholder = ApplicationLoggerSettings::createNull();
    EXPECT_TRUE(placeholder.isNull());
    EXPECT_EQ(placeholder.m_logLevel, LogLevel::Critical);
    EXPECT_EQ(placeholder.m_maxLogFileSize, 0);
    EXPECT_FALSE(placeholder == defaults);

    ApplicationLoggerSettings nullDefaults;
    nullDefaults.m_isNull = true;
    EXPECT_TRUE(nullDefaults == defaults); // the null flag is not compared
    // A different logs directory does make them unequal, so the other fields still take part in
    // the comparison.
    nullDefaults.m_logsDirPath = "/elsewhere";
    EXPECT_FALSE(nullDefaults == defaults);
}

} // namespace
