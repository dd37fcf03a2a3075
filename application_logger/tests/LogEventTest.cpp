/*
 * Tests LogEvent and LogLevel. One group checks how a GCC-style function signature is reduced to
 * "Class::method". Another checks how fromQtMessage copies the level, category, file, line and
 * current time from a Qt message context. The rest check the single-line text() record, the
 * escaping of message text, and the level names. Each test builds its own events, so no state
 * passes between tests.
 */
#include "LogEvent.h"

#include <QDateTime>
#include <QRegularExpression>

#include <TestUtil.h>
#include <gtest/gtest.h>

namespace {

// One row pairs a raw signature with the name expected from it; the empty last row checks that an
// empty signature gives an empty name.
struct SignatureCase {
    const char* signature;
    const char* methodName;
};

// Signatures as GCC writes them in __PRETTY_FUNCTION__ / Q_FUNC_INFO.
const SignatureCase kSignatures[] = {
    {"void ns::inner::Foo::bar(int)", "Foo::bar"},
    {"ns::inner::Foo::Foo(int)", "Foo::Foo"},
    {"ns::inner::Foo::~Foo()", "Foo::~Foo"},
    {"ns::inner::Foo::bar(int)::<lambda(int)>", "Foo::bar"},
    {"ns::inner::Foo::bar(int)::<lambda(int)>::<lambda()>", "Foo::bar"},
    {"void Foo::bar(int)::<lambda()>", "Foo::bar"},
    {"int ns::inner::Foo::cval() const", "Foo::cval"},
    {"static ns::inner::Foo* ns::inner::Foo::instance()", "Foo::instance"},
    {"virtual bool ns::inner::Foo::event(void*)", "Foo::event"},
    {"const std::string& ns::inner::Foo::ref() const &", "Foo::ref"},
    {"bool ns::inner::Foo::operator<(const ns::inner::Foo&) const", "Foo::operator<"},
    {"void ns::inner::Foo::operator()(int)", "Foo::operator()"},
    {"ns::inner::Foo::operator std::string() const", "Foo::operator std::string"},
    {"std::vector<int> ns::inner::Foo::list(const std::map<int, int>&)", "Foo::list"},
    {"void ns::inner::Foo::cb(void (*)(int), std::function<void(int)>)", "Foo::cb"},
    {"T ns::inner::Foo::tget(T) [with T = double]", "Foo::tget"},
    {"T ns::inner::Box<T>::get() const [with T = std::map<int, std::__cxx11::basic_string<char> >]", "Box::get"},
    {"void ns::inner::Box<T>::set(const T&) [with T = std::map<int, std::__cxx11::basic_string<char> >]",
     "Box::set"},
    {"void {anonymous}::Anon::run()", "Anon::run"},
    {"void {anonymous}::helper()", "{anonymous}::helper"},
    {"void Plain::go()", "Plain::go"},
    {"long long unsigned int Plain::big() volatile", "Plain::big"},
    {"void freeFunc(int, char**)", "freeFunc"},
    {"int main(int, char**)", "main"},
    {"main()::<lambda()>", "main"},
    {"", ""},
};

// The rows show the rules: return type, namespaces, parameters, qualifiers, lambda suffixes and
// any "[with T = ...]" tail are dropped, "Box<T>" becomes "Box", and "{anonymous}" is kept only
// when no class follows it. Streaming the signature names the row that fails.
TEST(LogEventTest, MethodNameFromGccSignatures)
{
    for (const SignatureCase& c : kSignatures)
        EXPECT_EQ(LogEvent::methodNameFromSignature(QString::fromUtf8(c.signature)), QString::fromUtf8(c.methodName))
            << c.signature;
}

namespace live_names {
template <typename T>
struct Holder {
    // The template argument holds a comma and nested brackets, so this compiler's Q_FUNC_INFO is
    // harder to split than the table rows.
    QString name() const { return LogEvent::methodNameFromSignature(QString::fromUtf8(Q_FUNC_INFO)); }
    QString fromLambda() const
    {
        // Q_FUNC_INFO inside the lambda names the lambda, which must still reduce to the enclosing
        // method.
        return [] { return LogEvent::methodNameFromSignature(QString::fromUtf8(Q_FUNC_INFO)); }();
    }
};
} // namespace live_names

TEST(LogEventTest, MethodNameFromThisCompilersSignatures)
{
    const live_names::Holder<QList<QPair<int, QString>>> holder;
    EXPECT_EQ(holder.name(), "Holder::name");
    EXPECT_EQ(holder.fromLambda(), "Holder::fromLambda");
}

// File "src/Foo.cpp" and category "default" are fixed; the line defaults to 42, which the expected
// texts rely on.
QMessageLogContext context(const char* function, int line = 42)
{
    return QMessageLogContext("src/Foo.cpp", line, function, "default");
}

TEST(LogEventTest, FromQtMessageTakesContextAndLevel)
{
    // The level values run in reverse of severity: Debug is 4 and Fatal is 0.
    const struct {
        QtMsgType type;
        int level;
        const char* levelText;
    } cases[] = {{QtDebugMsg, 4, "DEBUG"},
                 {QtInfoMsg, 3, "INFO"},
                 {QtWarningMsg, 2, "WARNING"},
                 {QtCriticalMsg, 1, "CRITICAL"},
                 {QtFatalMsg, 0, "FATAL"}};
    // Taken before any event is made, so each event's m_utcMillis must be at least this value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (const auto& c : cases) {
        const LogEvent e = LogEvent::fromQtMessage(c.type, context("void ns::Foo::bar(int)"), "hi");
        EXPECT_FALSE(e.isNull());
        EXPECT_EQ(e.m_level.value(), c.level);
        EXPECT_EQ(e.m_category, "default");
        EXPECT_EQ(e.m_fileName, "src/Foo.cpp");
        EXPECT_EQ(e.m_line, 42);
        EXPECT_GE(e.m_utcMillis, before);
        // "hh:mm:ss:zzz LEVEL Class::method:line - message"
        const QRegularExpression format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d %1 Foo::bar:42 - hi$")
                                            .arg(QLatin1StringView(c.levelText)));
        // For example, a Warning gives "12:34:56:789 WARNING Foo::bar:42 - hi"; the whole text
        // must match, with no trailing line break.
        EXPECT_TRUE(format.match(e.text()).hasMatch()) << e.text().toStdString();
        // textBytes must be exactly the UTF-8 of text().
        EXPECT_EQ(e.textBytes(), e.text().toUtf8());
    }
    EXPECT_TRUE(LogEvent().isNull());
}

TEST(LogEventTest, TimeIsLocalClockTime)
{
    LogEvent e = LogEvent::fromQtMessage(QtInfoMsg, context("f()"), "x");
    // m_utcMillis counts milliseconds since the epoch, yet the printed time must equal that
    // instant in local time.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(e.m_utcMillis);
    EXPECT_TRUE(e.text().startsWith(local.toString("hh:mm:ss:zzz ")));
}

TEST(LogEventTest, EmptyContextGivesBareLine)
{
    const LogEvent e = LogEvent::fromQtMessage(QtInfoMsg, QMessageLogContext(), "notice");
    EXPECT_TRUE(e.m_category.isEmpty());
    EXPECT_TRUE(e.m_functionSignature.isEmpty());
    // Without a function name the method part is empty and the line is 0, which leaves " INFO :0 -
    // notice".
    EXPECT_TRUE(e.text().endsWith(" INFO :0 - notice")) << e.text().toStdString();
}

// A quoted value keeps the escaped line breaks of the debug stream: a line
// break that a peer put into a value must not start a record of its own.
// Tabs and quotes show as themselves.
TEST(LogEventTest, KeepsEscapedLineBreaksAndDropsPreMarkers)
{
    // These strings are C literals, so "a\\nb" is a backslash followed by n. Escaped line breaks
    // stay escaped, "\\t" becomes a real tab, escaped quotes become plain quotes, other
    // backslashes stay, and the [pre] markers are removed.
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"a\\nb", "a\\nb"},
        {"a\\r\\nb", "a\\r\\nb"},
        {"a\\rb", "a\\rb"},
        {"a\\tb", "a\tb"},
        {"say \\\"hi\\\"", "say \"hi\""},
        {"keep \\\\ and \\x", "keep \\\\ and \\x"},
        {"[pre]code[/pre] end", "code end"},
    };
    for (const auto& c : cases) {
        const LogEvent e = LogEvent::fromQtMessage(QtDebugMsg, context("void A::b()"), QString::fromUtf8(c.message));
        EXPECT_TRUE(e.text().endsWith(QString::fromUtf8(c.expected))) << c.message;
    }
    // The [pre] marker is also stripped from the function signature before the name is taken.
    const LogEvent inName = LogEvent::fromQtMessage(QtDebugMsg, context("void [pre]A::b()"), "m");
    EXPECT_TRUE(inName.text().endsWith(" DEBUG A::b:42 - m")) << inName.text().toStdString();
}

TEST(LogEventTest, LevelNames)
{
    EXPECT_EQ(LogLevel(LogLevel::Fatal).name(), "Fatal");
    EXPECT_EQ(LogLevel(LogLevel::Debug).name(), "Debug");
    EXPECT_EQ(LogLevel::fromQtMsgType(QtInfoMsg), LogLevel::Info);
    // The capture collects log output, so the warning that fromInt(7) writes about an out-of-range
    // value can be checked; the level then names itself by its number.
    test_support::LogCapture capture;
    EXPECT_EQ(LogLevel::fromInt(7).name(), "7");
    EXPECT_TRUE(capture.contains("Unexpected m_value: 7"));
}

} // namespace
