/*
 * Pins the one-line debug form that toString methods share. ToStringBuilder prints
 * ClassName[label=value, ...] and takes the inner fields of a base class's text. It collapses an
 * object whose first field is a true m_isNull to ClassName[Null]. The StringUtil tests cover
 * taking class names from qualified method names, splitting lines on every line-break style, and
 * shortening long bytes to a hex head in log text.
 */
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include "TestUtil.h"

#include <QSize>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct BuilderCase {
    const char* name;
    std::function<QString()> build;
    QString expected;
};

// Builds one ToStringBuilder, lets fill add the fields, and returns the text.
QString build(const QString& className, const QString& baseText,
              const std::function<void(ToStringBuilder&)>& fill)
{
    ToStringBuilder b(className, baseText);
    fill(b);
    return b.toString();
}

} // namespace

TEST(ToStringBuilderTest, PrintsTheSharedDebugForm)
{
    // Each case names the rule it shows, so a failure message says which rule broke.
    const QList<BuilderCase> cases = {
        {"no fields", [] { return build("A", {}, [](auto&) {}); }, "A[]"},
        {"plain fields", [] { return build("HostPort", {}, [](ToStringBuilder& b) {
             // A false m_isNull is left out of the text.
             b.add("m_isNull", false);
             b.add("m_host", QString("10.1.2.3"));
             b.add("m_port", QString::number(7000));
         }); }, "HostPort[m_host=10.1.2.3, m_port=7000]"},
        {"null wins over later fields", [] { return build("HostPort", {}, [](ToStringBuilder& b) {
             b.add("m_isNull", true);
             b.add("m_host", QString("x"));
         }); }, "HostPort[Null]"},
        {"m_isNull not first prints", [] { return build("B", "A[x=1]", [](ToStringBuilder& b) {
             // Only a leading m_isNull is special. After base fields it prints as an ordinary
             // field.
             b.add("m_isNull", true);
         }); }, "B[x=1, m_isNull=true]"},
        {"toString suffix dropped", [] { return build("C", {}, [](ToStringBuilder& b) {
             // A trailing ".toString()" is cut from the label, while other calls such as ".name()"
             // stay.
             b.add("m_properties.toString()", QString("P[a=1]"));
             b.add("m_status.name()", QString("Active"));
         }); }, "C[m_properties=P[a=1], m_status.name()=Active]"},
        {"label only the suffix", [] { return build("C", {}, [](ToStringBuilder& b) {
             // When the cut removes the whole label, only the value prints, with no "=".
             b.add(".toString()", QString("v"));
         }); }, "C[v]"},
        {"empty unlabelled first adds nothing", [] { return build("D", {}, [](ToStringBuilder& b) {
             // An empty label with an empty value adds nothing, while a labelled empty value still
             // prints "b=".
             b.add(QString(), QString());
             b.add("a", QString("1"));
             b.add("b", QString());
         }); }, "D[a=1, b=]"},
        {"value overloads", [] { return build("E", {}, [](ToStringBuilder& b) {
             b.add("size", QSize(640, 480));
             b.add("c", "\xc3\xa4");
             b.add("t", true);
             // Lists print in braces without spaces.
             b.add("ids", QList<qint64>{1, 2, -3});
             b.add("none", QList<qint64>{});
             b.add("n", qint64(-5));
             b.add("u", quint16(65535));
         }); }, QString::fromUtf8("E[size=QSize[640x480], c=\xc3\xa4, t=true, ids={1,2,-3}, none={}, n=-5, u=65535]")},
        {"base text between brackets", [] { return build("LogoutResponse",
             "Response[m_requestId=7, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]]",
             [](auto&) {}); },
         "LogoutResponse[m_requestId=7, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]]"},
        {"base text with empty brackets", [] { return build("F", "Base[]", [](ToStringBuilder& b) {
             // The base text's fields are what lies between its brackets. "Base[]" contributes
             // none, so no leading separator appears. A base text with no "[" after a name, or no
             // closing "]", is inserted whole.
             b.add("a", QString("1"));
         }); }, "F[a=1]"},
        {"base text without closing bracket taken whole", [] { return build("G", "Base[a=1", [](auto&) {}); },
         "G[Base[a=1]"},
        {"base text without bracket taken whole", [] { return build("G", "plain", [](auto&) {}); },
         "G[plain]"},
        {"base text starting with bracket taken whole", [] { return build("G", "[a=1]", [](auto&) {}); },
         "G[[a=1]]"},
        {"empty class name", [] { return build(QString(), {}, [](ToStringBuilder& b) {
             // An empty class name still gets its brackets.
             b.add("a", QString("1"));
         }); }, "[a=1]"},
    };
    for (const BuilderCase& c : cases)
        EXPECT_EQ(c.build(), c.expected) << c.name;
}

TEST(ToStringBuilderTest, ToStringDoesNotChangeTheBuilder)
{
    ToStringBuilder b("A");
    b.add("x", QString("1"));
    // toString reads the fields without consuming them, so fields added afterwards join the
    // earlier ones.
    EXPECT_EQ(b.toString(), "A[x=1]");
    b.add("y", QString("2"));
    EXPECT_EQ(b.toString(), "A[x=1, y=2]");
    EXPECT_EQ(b.toString(), "A[x=1, y=2]");
}

TEST(StringUtilTest, ClassNamesFromQualifiedMethodNames)
{
    struct Case {
        QString fullMethodName;
        QString shortName;
        QString fullName;
    };
    // The short name is the part before the last "::", and the full name is everything before it.
    // A leading "::" or an empty part between separators is dropped, so "A::::b" gives "A" for
    // both.
    const QList<Case> cases = {
        {"HostPort::toString", "HostPort", "HostPort"},
        {"client_server_protocol::LogoutResponse::toString", "LogoutResponse",
         "client_server_protocol::LogoutResponse"},
        {"A::B::c", "B", "A::B"},
        {"::A::b", "A", "A"},
        {"A::::b", "A", "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtil::shortClassNameFromFullMethodName(c.fullMethodName), c.shortName)
            << c.fullMethodName.toStdString();
        EXPECT_EQ(StringUtil::fullClassNameFromFullMethodName(c.fullMethodName), c.fullName)
            << c.fullMethodName.toStdString();
    }
}

TEST(StringUtilTest, UnqualifiedOrEmptyNamesLogAndGiveNull)
{
    test_support::LogCapture log;
    // Names with nothing before the method part are refused and logged. An empty name logs its own
    // message.
    for (const QString& name : {QString("toString"), QString("::toString")}) {
        log.clear();
        EXPECT_TRUE(StringUtil::shortClassNameFromFullMethodName(name).isNull());
        EXPECT_TRUE(StringUtil::fullClassNameFromFullMethodName(name).isNull());
        EXPECT_TRUE(log.contains("Wrong fullMethodName:")) << name.toStdString();
    }
    log.clear();
    EXPECT_TRUE(StringUtil::shortClassNameFromFullMethodName(QString()).isNull());
    EXPECT_TRUE(StringUtil::fullClassNameFromFullMethodName(QString()).isNull());
    EXPECT_TRUE(log.contains("fullMethodName is empty"));
}

TEST(StringUtilTest, SplitLinesHandlesEveryLineBreak)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // "\r\n" counts as one break, and a lone "\r" or "\n" as one each. Empty text is one empty
    // line, and a trailing break adds an empty last line. "\r\r\n" is "\r" followed by "\r\n",
    // giving three empty lines.
    const QList<Case> cases = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a", ""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"\r\r\n", {"", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtil::splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(StringUtilTest, LongBytesAreLoggedAsTheirHeadAndLength)
{
    EXPECT_EQ(StringUtil::hexForLog(QByteArray("\x01\xab", 2)), QStringLiteral("01ab"));
    // Exactly 64 bytes still print whole. Longer input prints its first 64 bytes followed by the
    // byte count.
    EXPECT_EQ(StringUtil::hexForLog(QByteArray(64, '\x0f')), QStringLiteral("0f").repeated(64));
    EXPECT_EQ(StringUtil::hexForLog(QByteArray(20'000'000, '\x0f')),
              QStringLiteral("0f").repeated(64) + QStringLiteral("... (20000000 bytes)"));
}
