/*
 * Tests wildcardToRegularExpressionPattern by wrapping its output in
 * QRegularExpression::anchoredPattern, so each wildcard must match the whole text. The cases cover
 * shell rules (*, ?, bracket sets, ranges and ^ negation) and check that regex metacharacters stay
 * literal.
 */
#include "application_logger_impl/WildcardPattern.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(WildcardPatternTest, MatchesLikeShellWildcards)
{
    // A "]" that comes first in a set is literal, and an unclosed "[" or a stray "]" is matched as
    // itself. A backslash is literal both inside and outside a set, and "*" also matches "::".
    const struct {
        const char* wildcard;
        const char* text;
        bool matches; // the whole text
    } cases[] = {
        {"*", "", true},
        {"*", "anything::at all", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*c", "a::b::c", true},
        {"[ab]x", "bx", true},
        {"[ab]x", "cx", false},
        {"[a-c]x", "bx", true},
        {"[^ab]x", "cx", true},
        {"[^ab]x", "ax", false},
        {"[]]", "]", true},
        {"[^]]", "a", true},
        {"[^]]", "]", false},
        {"[\\]", "\\", true},
        {"[x", "[x", true},
        {"a]", "a]", true},
        {"a.b", "a.b", true},
        {"a.b", "axb", false},
        {"(a|b)+$^{2}", "(a|b)+$^{2}", true},
        {"back\\slash", "back\\slash", true},
        {"\u00e4*", "\u00e4\u00f6", true},
    };
    for (const auto& c : cases) {
        const QRegularExpression rx(QRegularExpression::anchoredPattern(
            application_logger_impl::wildcardToRegularExpressionPattern(QString::fromUtf8(c.wildcard))));
        // The pattern must compile before a match result means anything, so a failure here stops
        // the test.
        ASSERT_TRUE(rx.isValid()) << c.wildcard << " -> " << rx.pattern().toStdString();
        EXPECT_EQ(rx.match(QString::fromUtf8(c.text)).hasMatch(), c.matches) << c.wildcard << " / " << c.text;
    }
}

} // namespace
