// The configuration file and the progress line of the test-data filler.
#include "FillerFixture.h"

#include "impl/ProgressCounter.h"
#include "impl/TestDataFillerConfig.h"
#include "impl/TestDataFillerContext.h"
#include "TestUtil.h"

#include <QDir>

using initial_data_filler_impl::ProgressCounter;
using initial_data_filler_impl::TestDataFillerConfig;
using initial_data_filler_impl::TestDataFillerContext;

namespace {

using ConfigTest = FillerFixture;

// Only whole JSON numbers that fit in an int are kept, negatives included. The fraction, the
// string "10", 3000000000 (above 2147483647), null and the array all read as 0, yet the file still
// loads.
TEST_F(ConfigTest, CountsAreWholeNumbersWithinThirtyTwoBitsOrZero)
{
    struct Case {
        const char* json;
        int expected;
    };
    const Case cases[] = {
        {"7", 7}, {"-3", -3}, {"2.5", 0}, {"\"10\"", 0}, {"3000000000", 0}, {"null", 0}, {"[1]", 0},
    };
    for (const Case& c : cases) {
        // The same file is rewritten on each pass, so each case reads only its own JSON.
        const QString file =
            writeFile(QStringLiteral("c.json"), QByteArray("{\"total_number_of_users\": ") + c.json + "}");
        TestDataFillerConfig config;
        ASSERT_TRUE(TestDataFillerConfig::fromJsonConfigFile(file, &config)) << c.json;
        EXPECT_EQ(config.totalNumberOfUsers(), c.expected) << c.json;
    }
}

// "texts" becomes the config folder plus "/texts". The non-string 5 yields the folder itself with
// a trailing slash. A lone string where a list is expected gives an empty list, the unknown key
// "other" is ignored, and the absent user count stays 0.
TEST_F(ConfigTest, DirectoriesAreRelativeToTheConfigurationFolder)
{
    const QString file = writeFile(QStringLiteral("cfg/c.json"),
                                   R"({"texts_dirs": ["texts", 5], "characters_dirs": "pictures",
                                       "attachments_dirs": ["a", "b"], "other": 1,
                                       "total_number_of_text_messages": 12, "max_users_in_public_room": 4})");
    TestDataFillerConfig config;
    ASSERT_TRUE(TestDataFillerConfig::fromJsonConfigFile(file, &config));
    const QString dir = QDir(path(QStringLiteral("cfg"))).absolutePath();
    EXPECT_EQ(config.textsDirs(), QStringList({dir + QStringLiteral("/texts"), dir + QStringLiteral("/")}));
    EXPECT_TRUE(config.charactersDirs().isEmpty());
    EXPECT_EQ(config.attachmentsDirs(), QStringList({dir + QStringLiteral("/a"), dir + QStringLiteral("/b")}));
    EXPECT_EQ(config.totalNumberOfTextMessages(), 12);
    EXPECT_EQ(config.maxUsersInPublicRoom(), 4);
    EXPECT_EQ(config.totalNumberOfUsers(), 0);
}

// Both an empty object and a top-level array load successfully and match a default-constructed
// config, compared through toString().
TEST_F(ConfigTest, AnEmptyObjectOrAnotherTopLevelGivesTheDefault)
{
    for (const QByteArray& json : {QByteArray("{}"), QByteArray("[1, 2]")}) {
        TestDataFillerConfig config;
        ASSERT_TRUE(TestDataFillerConfig::fromJsonConfigFile(writeFile(QStringLiteral("c.json"), json), &config));
        EXPECT_EQ(config.toString(), TestDataFillerConfig().toString());
    }
}

// Constructing the context loads the file, and a failure leaves isLoaded() false. The capture
// gathers lines from all three contexts.
TEST_F(ConfigTest, AMissingOrMalformedFileIsRefusedWithItsReason)
{
    test_support::LogCapture log;
    TestDataFillerContext missing(QStringLiteral("nowhere/config.json"), m_host.get(), m_engine.get());
    EXPECT_FALSE(missing.isLoaded());
    // The path of the configuration, made absolute, not the current folder.
    EXPECT_TRUE(log.contains(QStringLiteral("Test data filler config not found: \"")
                             + QDir::current().absoluteFilePath(QStringLiteral("nowhere/config.json"))));

    // The JSON stops after the colon, so parsing fails.
    const QString broken = writeFile(QStringLiteral("broken.json"), "{\"total_number_of_users\": ");
    TestDataFillerContext malformed(broken, m_host.get(), m_engine.get());
    EXPECT_FALSE(malformed.isLoaded());
    // The line names the file, as every refusal of the configuration does.
    EXPECT_TRUE(log.contains(QStringLiteral("Json parse error: ")));
    // On failure, every captured line is printed to show which refusal was logged.
    EXPECT_TRUE(log.contains(QStringLiteral(" of the config file ") + broken)) << log.messages().join('\n').toStdString();

    const QString good = writeFile(QStringLiteral("good.json"), "{\"total_number_of_users\": 3}");
    TestDataFillerContext loaded(good, m_host.get(), m_engine.get());
    ASSERT_TRUE(loaded.isLoaded());
    EXPECT_EQ(loaded.config().totalNumberOfUsers(), 3);
}

// Two counted out of 16 is 12.50%, with two decimals. Two over an argument of 250 gives 8/sec,
// while 0 leaves the rate out but keeps the semicolon. A total of 0 leaves the percentage out.
TEST(ProgressCounterTest, LineShowsCountShareNameAndRate)
{
    ProgressCounter counter(QStringLiteral("users"), 16);
    counter.startBatch();
    counter.countOne();
    counter.countOne();
    EXPECT_EQ(counter.toString(250), QStringLiteral("2 (12.50%) users created; 8/sec"));
    EXPECT_EQ(counter.toString(0), QStringLiteral("2 (12.50%) users created;"));
    EXPECT_EQ(ProgressCounter(QStringLiteral("rooms"), 0).toString(0), QStringLiteral("0 rooms created;"));
}

} // namespace
