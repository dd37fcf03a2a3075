/*
 * Tests the command-line parser by building a CommandLineArgs from an argument list whose first
 * entry is a program name, then reading its accessors: defaults, parsed values, a table of
 * whole-number options with their least and most values, and the push token service taken from an
 * option or from an environment variable. Argument lists that are rejected end the process, so
 * they are checked as death tests that expect exit code 1 and a pattern on stderr, while help and
 * version expect exit code 0. The death test fixture picks the fast forking style only while the
 * process has a single thread, and it puts the earlier style back afterwards. Tests that set the
 * environment variable unset it again, so later tests in the same process find it absent.
 */
#include "CommandLineArgs.h"

#include <QCoreApplication>
#include <QDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

// The threads of this process, from /proc.
qsizetype threadCount()
{
    // Each entry under /proc/self/task is one thread, and NoDotAndDotDot keeps "." and ".." out of
    // the count, so a single-threaded process gives 1. Without /proc the list is empty and the
    // result is 0, so the fast style is not chosen.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Puts a program name in front of the given arguments, so args({}) yields a list holding only that
// name, as the "program alone" case needs.
QStringList args(std::initializer_list<const char*> rest)
{
    QStringList list{QStringLiteral("talmex_server")};
    // A "" entry becomes an empty argument, which the tests use to give an option an empty value.
    for (const char* a : rest)
        list.append(QString::fromUtf8(a));
    return list;
}

} // namespace

// Each check that ends the process runs in a child forked from this one
// rather than in a new start of the whole test program, which costs a few
// tenths of a second each. Forking is safe only while no other thread could
// hold a lock the child needs: otherwise the checks start the program anew.
class CommandLineArgsDeathTest : public ::testing::Test {
protected:
    // The death test style flag is process-wide, so it is saved here before any change and
    // restored in TearDown, keeping this fixture's choice from reaching later tests.
    void SetUp() override
    {
        m_style = GTEST_FLAG_GET(death_test_style);
        // With more than one thread the style is left as it was, and the checks start the program
        // anew.
        if (threadCount() == 1)
            GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, m_style); }

private:
    // The death test style in force before this test started.
    std::string m_style;
};

TEST(CommandLineArgsTest, DefaultsAndValues)
{
    // Only --listen is given, so every other accessor shows its default.
    const CommandLineArgs minimal(args({"--listen", "127.0.0.1:7777"}));
    EXPECT_FALSE(minimal.isCloudMode());
    EXPECT_EQ(minimal.listenHostPort(), HostPort(QStringLiteral("127.0.0.1"), 7777));
    // An IPv6 address is taken with the usual brackets and without them.
    EXPECT_EQ(CommandLineArgs(args({"--listen", "[::1]:7777"})).listenHostPort(), HostPort(QStringLiteral("::1"), 7777));
    // Without brackets the text after the final colon is still taken as the port, so "::1:7777"
    // gives host ::1 and port 7777.
    EXPECT_EQ(CommandLineArgs(args({"--listen", "::1:7777"})).listenHostPort(), HostPort(QStringLiteral("::1"), 7777));
    EXPECT_EQ(minimal.storageDir(), QStringLiteral("./storage"));
    EXPECT_FALSE(minimal.createAdmin());
    EXPECT_FALSE(minimal.changePassword());
    // No control server is set outside cloud mode.
    EXPECT_TRUE(minimal.controlServerHostPort().isNull());
    EXPECT_EQ(minimal.idleTimeoutSec(), 0);
    EXPECT_EQ(minimal.webApiSessionTimeoutSec(), 1800);
    EXPECT_EQ(minimal.mobileSessionTimeoutSec(), 604800);
    EXPECT_TRUE(minimal.logDir().isEmpty());
    EXPECT_EQ(minimal.loginTimeoutSec(), 600);
    EXPECT_EQ(minimal.maxAnonymousConnectionsPerAddress(), 64);

    // "-listen" with a single dash is accepted, whereas "-cloud" is rejected in the death cases. A
    // log-in time-out of 0 is taken because its least value is 0.
    const CommandLineArgs full(args({"-listen", "[::1]:1", "--storage-dir", "/tmp/s", "--create-admin", "--username", "root",
                                     "--password", "pw", "--web-api-session-timeout", "1", "--mobile-session-timeout", "5",
                                     "--test-data-filler-config", "cfg.json", "--web-root-dir", "www", "--log-dir", "logs",
                                     "--login-timeout", "0", "--max-anonymous-connections-per-address", "3"}));
    EXPECT_EQ(full.listenHostPort().port(), 1);
    EXPECT_EQ(full.storageDir(), QStringLiteral("/tmp/s"));
    EXPECT_TRUE(full.createAdmin());
    EXPECT_EQ(full.userName(), QStringLiteral("root"));
    EXPECT_EQ(full.password(), QStringLiteral("pw"));
    EXPECT_EQ(full.webApiSessionTimeoutSec(), 1);
    EXPECT_EQ(full.mobileSessionTimeoutSec(), 5);
    EXPECT_EQ(full.testDataFillerConfigPath(), QStringLiteral("cfg.json"));
    EXPECT_EQ(full.webRootDir(), QStringLiteral("www"));
    EXPECT_EQ(full.logDir(), QStringLiteral("logs"));
    EXPECT_EQ(full.loginTimeoutSec(), 0);
    EXPECT_EQ(full.maxAnonymousConnectionsPerAddress(), 3);
}

TEST(CommandLineArgsTest, CloudSwitchAnywhereAndTwice)
{
    // Giving --cloud twice, with other options between the two, still just turns cloud mode on.
    const CommandLineArgs cloud(args({"--listen", "127.0.0.1:7777", "--cloud", "--control-server", "10.0.0.1:9000", "--cloud",
                                      "--idle-timeout-in-sec", "30"}));
    EXPECT_TRUE(cloud.isCloudMode());
    EXPECT_EQ(cloud.controlServerHostPort(), HostPort(QStringLiteral("10.0.0.1"), 9000));
    EXPECT_EQ(cloud.idleTimeoutSec(), 30);

    // Here --cloud comes first, and an empty idle time-out yields 0, whereas "1x" ends the
    // process.
    const CommandLineArgs emptyIdle(args({"--cloud", "--listen", "127.0.0.1:7777", "--control-server", "h:1",
                                          "--idle-timeout-in-sec", ""}));
    EXPECT_EQ(emptyIdle.idleTimeoutSec(), 0);
}

// Each whole-number option: its default, and the least and the most it takes.
TEST(CommandLineArgsTest, NumberOptionsTakeTheirRangeAndKeepTheirDefault)
{
    // Each row pairs an option with a pointer to its accessor, so a single loop can check every
    // option the same way.
    const struct {
        const char* option;
        qint32 (CommandLineArgs::*value)() const;
        qint32 defaultValue;
        const char* least;
        const char* most;
    } rows[] = {
        {"--web-api-session-timeout", &CommandLineArgs::webApiSessionTimeoutSec, 1800, "1", "2147483647"},
        {"--mobile-session-timeout", &CommandLineArgs::mobileSessionTimeoutSec, 604800, "1", "2147483647"},
        {"--login-timeout", &CommandLineArgs::loginTimeoutSec, 600, "0", "2147483647"},
        {"--input-wait-timeout", &CommandLineArgs::inputWaitTimeoutSec, 30, "0", "86400"},
        {"--max-anonymous-connections-per-address", &CommandLineArgs::maxAnonymousConnectionsPerAddress, 64, "0",
         "2147483647"},
        {"--close-answer-timeout", &CommandLineArgs::peerCloseAnswerTimeoutSec, 30, "1", "86400"},
        {"--max-shared-attachments-per-call", &CommandLineArgs::maxSharedAttachmentsPerCall, 1000, "1", "2147483647"},
        {"--max-unsent-output-per-user", &CommandLineArgs::maxUnsentOutputPerUserMiB, 64, "0", "2147483647"},
        {"--max-unsent-output-per-address", &CommandLineArgs::maxUnsentOutputPerAddressMiB, 128, "0", "2147483647"},
        {"--max-request-bodies-per-user", &CommandLineArgs::maxRequestBodiesPerUserMiB, 16, "0", "2147483647"},
        {"--max-request-bodies-per-address", &CommandLineArgs::maxRequestBodiesPerAddressMiB, 64, "0", "2147483647"},
        {"--verification-code-lifetime", &CommandLineArgs::verificationCodeLifetimeSec, 300, "1", "86400"},
        {"--verification-mail-answer-timeout", &CommandLineArgs::verificationMailAnswerTimeoutSec, 15, "1", "86400"},
        {"--smtp-retry-delay", &CommandLineArgs::smtpRetryDelaySec, 120, "1", "86400"},
    };
    const CommandLineArgs minimal(args({"--listen", "h:1"}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        // No option given: the default.
        EXPECT_EQ((minimal.*row.value)(), row.defaultValue);
        // An empty value keeps the default instead of ending the process.
        EXPECT_EQ((CommandLineArgs(args({"--listen", "h:1", row.option, ""})).*row.value)(), row.defaultValue);
        // The expected value is the row's own text read as an int, so "2147483647" compares
        // against the qint32 maximum.
        EXPECT_EQ((CommandLineArgs(args({"--listen", "h:1", row.option, row.least})).*row.value)(),
                  QByteArray(row.least).toInt());
        EXPECT_EQ((CommandLineArgs(args({"--listen", "h:1", row.option, row.most})).*row.value)(),
                  QByteArray(row.most).toInt());
    }
    // The idle time-out takes even the least qint32, -2147483648, unchanged, unlike the log-in
    // time-out, which ends the process on -1. This holds only in cloud mode.
    const CommandLineArgs noIdleLimit(
        args({"--cloud", "--listen", "h:1", "--control-server", "c:2", "--idle-timeout-in-sec", "-2147483648"}));
    EXPECT_EQ(noIdleLimit.idleTimeoutSec(), std::numeric_limits<qint32>::min());
}

// One rejected argument list. The label names it in the trace, and the pattern is a regular
// expression that EXPECT_EXIT matches against stderr; an empty pattern matches any output, which
// is why one pattern escapes its square brackets.
struct FailureCase {
    const char* label;
    QStringList arguments;
    int exitCode;
    const char* stderrPattern;
};

TEST(CommandLineArgsTest, PushTokenServiceFromTheOptionElseTheEnvironment)
{
    // The environment variable that supplies the service address when the option is absent.
    const QByteArray variable = CommandLineArgs::kPushTokenServiceVariable;
    // Cleared first, so a value set in the environment that runs the tests cannot change the
    // results.
    qunsetenv(variable);
    EXPECT_TRUE(CommandLineArgs(args({"--listen", "h:1"})).pushTokenServiceUrl().isEmpty());
    // The trailing slash of the option value is dropped: the expected URL has none.
    EXPECT_EQ(CommandLineArgs(args({"--listen", "h:1", "--push-token-service", "https://tokens.example.test:8443/"}))
                  .pushTokenServiceUrl(),
              QUrl(QStringLiteral("https://tokens.example.test:8443")));

    qputenv(variable, "https://127.0.0.1:9");
    // With no option given, the environment value is used as it stands.
    EXPECT_EQ(CommandLineArgs(args({"--listen", "h:1"})).pushTokenServiceUrl(), QUrl(QStringLiteral("https://127.0.0.1:9")));
    // The option overrides the environment variable.
    EXPECT_EQ(CommandLineArgs(args({"--listen", "h:1", "--push-token-service", "https://a.example.test"}))
                  .pushTokenServiceUrl(),
              QUrl(QStringLiteral("https://a.example.test")));
    // An empty variable is treated like an unset one.
    qputenv(variable, "");
    EXPECT_TRUE(CommandLineArgs(args({"--listen", "h:1"})).pushTokenServiceUrl().isEmpty());
    // Leaves the variable unset for later tests.
    qunsetenv(variable);
}

TEST_F(CommandLineArgsDeathTest, ChecksEndTheProcess)
{
    // Three out-of-range options are given in the "first invalid option named" case, and the one
    // reported is --login-timeout, the last on the line, so the order of the checks, not of the
    // arguments, decides which option is named. For the options without a top of 86400, values
    // above the top get the "from ... to ..." wording, while text that isn't a number and values
    // below the least get the "at least" wording. The options whose top is 86400 always give the
    // range.
    const std::vector<FailureCase> cases = {
        {"program alone", args({}), 1, ""},
        {"only cloud", args({"--cloud"}), 1, ""},
        {"check 1", args({"--storage-dir", "x"}), 1, "\"The '--listen' option is required.\""},
        {"check 2", args({"--listen", "nohostport"}), 1, "\"Invalid '--listen' option. HOST:PORT format is expected.\""},
        {"check 3", args({"--listen", "h:1", "--storage-dir", ""}), 1, "\"The '--storage-dir' option is invalid: the path of a folder is expected.\""},
        {"check 4", args({"--listen", "h:1", "--create-admin", "--change-password", "--username", "a", "--password", "b"}), 1,
         "\"The options '--create-admin' and '--change-password' can't be used simultaneously.\""},
        {"check 5", args({"--listen", "h:1", "--create-admin", "--password", "b"}), 1,
         "\"The '--username' option is required to create new user with admin rights.\""},
        {"check 6", args({"--listen", "h:1", "--create-admin", "--username", "a"}), 1,
         "\"The '--password' option is required to create new user with admin rights.\""},
        {"check 7", args({"--listen", "h:1", "--change-password", "--password", "b"}), 1,
         "\"The '--username' option is required to change user password.\""},
        {"check 8", args({"--listen", "h:1", "--change-password", "--username", "a"}), 1,
         "\"The '--password' option is required to update user password.\""},
        {"check 9", args({"--cloud", "--listen", "h:1"}), 1, "\"The '--control-server' option is required.\""},
        {"check 10", args({"--cloud", "--listen", "h:1", "--control-server", "x"}), 1,
         "\"Invalid '--control-server' option. HOST:PORT format is expected.\""},
        {"check 11", args({"--cloud", "--listen", "h:1", "--control-server", "c:2", "--idle-timeout-in-sec", "1x"}), 1,
         "\"The '--idle-timeout-in-sec' option is invalid: a whole number of seconds is expected.\""},
        {"check 12", args({"--listen", "h:1", "--web-api-session-timeout", "abc"}), 1,
         "\"The '--web-api-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        // A value above the top names the top, which "at least" leaves out.
        {"check 12 range", args({"--listen", "h:1", "--web-api-session-timeout", "2147483648"}), 1,
         "\"The '--web-api-session-timeout' option is invalid: a whole number of seconds from 1 to 2147483647 is "
         "expected.\""},
        {"shared attachments beyond 64 bits", args({"--listen", "h:1", "--max-shared-attachments-per-call",
                                                    "99999999999999999999"}),
         1, "\"The '--max-shared-attachments-per-call' option is invalid: a whole number from 1 to 2147483647 is "
            "expected.\""},
        {"unsent output per user beyond 32 bits", args({"--listen", "h:1", "--max-unsent-output-per-user", "4294967296"}),
         1, "\"The '--max-unsent-output-per-user' option is invalid: a whole number of MiB from 0 to 2147483647 is "
            "expected.\""},
        {"web session time-out 0", args({"--listen", "h:1", "--web-api-session-timeout", "0"}), 1,
         "\"The '--web-api-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        {"web session time-out negative", args({"--listen", "h:1", "--web-api-session-timeout", "-1"}), 1,
         "\"The '--web-api-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        {"check 13", args({"--listen", "h:1", "--mobile-session-timeout", "1.5"}), 1,
         "\"The '--mobile-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        {"mobile session time-out 0", args({"--listen", "h:1", "--mobile-session-timeout", "0"}), 1,
         "\"The '--mobile-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        {"mobile session time-out negative", args({"--listen", "h:1", "--mobile-session-timeout", "-5"}), 1,
         "\"The '--mobile-session-timeout' option is invalid: a whole number of seconds, at least 1, is expected.\""},
        {"negative log-in time-out", args({"--listen", "h:1", "--login-timeout", "-1"}), 1,
         "\"The '--login-timeout' option is invalid: a whole number of seconds, at least 0, is expected.\""},
        {"anonymous connections not a number", args({"--listen", "h:1", "--max-anonymous-connections-per-address", "x"}),
         1, "\"The '--max-anonymous-connections-per-address' option is invalid: a whole number, at least 0, is expected.\""},
        {"close-answer time-out 0", args({"--listen", "h:1", "--close-answer-timeout", "0"}), 1,
         "\"The '--close-answer-timeout' option is invalid: a whole number of seconds from 1 to 86400 is expected.\""},
        {"close-answer time-out beyond a day", args({"--listen", "h:1", "--close-answer-timeout", "86401"}), 1,
         "\"The '--close-answer-timeout' option is invalid: a whole number of seconds from 1 to 86400 is expected.\""},
        {"shared attachments not a number", args({"--listen", "h:1", "--max-shared-attachments-per-call", "abc"}), 1,
         "\"The '--max-shared-attachments-per-call' option is invalid: a whole number, at least 1, is expected.\""},
        {"code lifetime 0", args({"--listen", "h:1", "--verification-code-lifetime", "0"}), 1,
         "\"The '--verification-code-lifetime' option is invalid: a whole number of seconds from 1 to 86400 is "
         "expected.\""},
        {"code mail answer time-out beyond a day",
         args({"--listen", "h:1", "--verification-mail-answer-timeout", "86401"}), 1,
         "\"The '--verification-mail-answer-timeout' option is invalid: a whole number of seconds from 1 to 86400 is "
         "expected.\""},
        {"SMTP retry delay not a number", args({"--listen", "h:1", "--smtp-retry-delay", "2m"}), 1,
         "\"The '--smtp-retry-delay' option is invalid: a whole number of seconds from 1 to 86400 is expected.\""},
        {"shared attachments 0", args({"--listen", "h:1", "--max-shared-attachments-per-call", "0"}), 1,
         "\"The '--max-shared-attachments-per-call' option is invalid: a whole number, at least 1, is expected.\""},
        {"unsent output per user negative", args({"--listen", "h:1", "--max-unsent-output-per-user", "-1"}), 1,
         "\"The '--max-unsent-output-per-user' option is invalid: a whole number of MiB, at least 0, is expected.\""},
        {"unsent output per address not a number", args({"--listen", "h:1", "--max-unsent-output-per-address", "1e3"}),
         1, "\"The '--max-unsent-output-per-address' option is invalid: a whole number of MiB, at least 0, is expected.\""},
        {"the first invalid option named", args({"--listen", "h:1", "--max-unsent-output-per-address", "x",
                                                 "--close-answer-timeout", "86401", "--login-timeout", "-1"}),
         1, "\"The '--login-timeout' option is invalid: a whole number of seconds, at least 0, is expected.\""},
        {"idle time-out unknown outside cloud", args({"--listen", "h:1", "--idle-timeout-in-sec", "5"}), 1,
         "Unknown option 'idle-timeout-in-sec'"},
        {"control-server unknown outside cloud", args({"--listen", "h:1", "--control-server", "c:2"}), 1,
         "Unknown option 'control-server'"},
        {"-cloud is not the switch", args({"-cloud", "--listen", "h:1"}), 1, "Unknown option 'cloud'"},
        {"--cloud=1 is not the switch", args({"--cloud=1", "--listen", "h:1"}), 1, "Unknown option 'cloud'"},
        {"push token service over plain http", args({"--listen", "h:1", "--push-token-service", "http://t.example.test"}),
         1, "\"Invalid '--push-token-service' option. An https://HOST\\[:PORT\\] address is expected.\""},
        {"push token service with a path", args({"--listen", "h:1", "--push-token-service", "https://t.example.test/x"}),
         1, "Invalid '--push-token-service' option."},
        {"push token service without host", args({"--listen", "h:1", "--push-token-service", "https://"}), 1,
         "Invalid '--push-token-service' option."},
        {"push token service not an address", args({"--listen", "h:1", "--push-token-service", "tokens"}), 1,
         "Invalid '--push-token-service' option."},
    };
    // Each case carries its label into any failure message through SCOPED_TRACE.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The braces build a temporary that is thrown away at once; only its construction matters,
        // since that is what ends the child process.
        EXPECT_EXIT(CommandLineArgs{c.arguments}, ::testing::ExitedWithCode(c.exitCode), c.stderrPattern);
    }
}

TEST_F(CommandLineArgsDeathTest, AnInvalidPushTokenServiceInTheEnvironmentEndsTheProcess)
{
    // A value without a scheme is rejected, and the message names the variable rather than the
    // option.
    qputenv(CommandLineArgs::kPushTokenServiceVariable, "pushtoken.example.test");
    EXPECT_EXIT(CommandLineArgs{args({"--listen", "h:1"})}, ::testing::ExitedWithCode(1),
                "Invalid TALMEX_PUSH_TOKEN_SERVICE environment variable.");
    // Runs in the parent after the child has exited, so the variable is gone for later tests.
    qunsetenv(CommandLineArgs::kPushTokenServiceVariable);
}

TEST_F(CommandLineArgsDeathTest, HelpTextAndVersion)
{
    // Both are set before the calls that end the process, so every child sees them whichever death
    // test style is in use.
    QCoreApplication::setApplicationName(QStringLiteral("Talmex Server"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1.25082214"));
    // Help and version go to stdout; check the exit code here and the text in
    // the process tests of the server binary.
    EXPECT_EXIT(CommandLineArgs{args({"--help"})}, ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(CommandLineArgs{args({"--version"})}, ::testing::ExitedWithCode(0), "");
}
