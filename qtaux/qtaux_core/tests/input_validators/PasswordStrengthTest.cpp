/*
 * Tests PasswordStrength's entropy estimate and how it maps to ratings, names, colors and
 * localized names. As the cases pin it down, the estimate is the number of characters left after
 * runs of equal neighbours collapse, times log2 of the size of the character pool used. The pool
 * is 26 for lower case, 10 for digits, 62 for upper, lower and digits, and 94 for all printable
 * classes.
 */
#include "input_validators/PasswordStrength.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PasswordStrengthTest, Ratings)
{
    struct Case {
        const char* label;
        QString password;
        double bits;
        PasswordStrength::Value rating;
    };
    // Only equal neighbours merge: abcddefg counts 7, abab keeps 4, and 4000 a's followed by a b
    // count 2. Non-ASCII letters give a pool of 0, and log2(0) makes the result minus infinity.
    // The empty password gives 0.
    const std::vector<Case> cases = {
        {"empty", QString(), 0.0, PasswordStrength::VeryWeak},
        {"non-ascii letters only", QStringLiteral("пароль"), -INFINITY, PasswordStrength::VeryWeak},
        {"one letter repeated", QStringLiteral("aaaaaaa"), std::log2(26.0), PasswordStrength::VeryWeak},
        {"eight different lower", QStringLiteral("abcdefgh"), 8 * std::log2(26.0), PasswordStrength::Weak},
        {"eight with equal neighbours", QStringLiteral("abcddefg"), 7 * std::log2(26.0), PasswordStrength::Weak},
        {"six digits", QStringLiteral("123456"), 6 * std::log2(10.0), PasswordStrength::VeryWeak},
        {"nine mixed", QStringLiteral("Abcdefg1x"), 9 * std::log2(62.0), PasswordStrength::Reasonable},
        {"twelve all classes", QStringLiteral("Ab1!Cd2@Ef3#"), 12 * std::log2(94.0), PasswordStrength::VeryStrong},
        {"alternating stays", QStringLiteral("abab"), 4 * std::log2(26.0), PasswordStrength::VeryWeak},
        {"long run collapses", QString(4000, QLatin1Char('a')) + QStringLiteral("b"), 2 * std::log2(26.0),
         PasswordStrength::VeryWeak},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // Minus infinity is compared exactly, because EXPECT_NEAR with an infinite expected
            // value would take a difference of NaN and fail.
            if (std::isinf(c.bits))
                EXPECT_EQ(PasswordStrength::entropyBits(c.password), c.bits);
            else
                EXPECT_NEAR(PasswordStrength::entropyBits(c.password), c.bits, 1e-9);
        }
        EXPECT_EQ(PasswordStrength::fromPassword(c.password).intValue(), int(c.rating));
    }
    // 8 * log2(26) is about 37.6 bits, rated Weak. 12 * log2(94) is about 78.7, rated Very strong.
    EXPECT_NEAR(PasswordStrength::entropyBits(QStringLiteral("abcdefgh")), 37.6, 0.05);
    EXPECT_NEAR(PasswordStrength::entropyBits(QStringLiteral("Ab1!Cd2@Ef3#")), 78.7, 0.05);
}

TEST(PasswordStrengthTest, OverflowingPowerIsStrongestNotUndefined)
{
    // Long, varied passwords overflow the power to infinity; the rating must
    // still come out as the top step.
    QString p;
    // Characters 33 to 126 in turn, so no neighbours are equal and the pool is 94. 400 * log2(94)
    // is about 2622 bits, and 2 to that power is beyond any double.
    for (int i = 0; i < 400; ++i)
        p.append(QChar(33 + (i % 94)));
    EXPECT_EQ(PasswordStrength::fromPassword(p).intValue(), int(PasswordStrength::VeryStrong));
}

TEST(PasswordStrengthTest, NamesColorsAndFallbacks)
{
    struct Row {
        int value;
        const char* name;
        const char* color;
        const char* english;
    };
    for (const Row& r : std::vector<Row>{{0, "Unacceptable", "#ff0000", "Unacceptable"},
                                         {1, "VeryWeak", "#ff8000", "Very weak"},
                                         {2, "Weak", "#ffb000", "Weak"},
                                         {3, "Reasonable", "#d8d800", "Reasonable"},
                                         {4, "Strong", "#a8f000", "Strong"},
                                         {5, "VeryStrong", "#00e000", "Very strong"}}) {
        const PasswordStrength s = PasswordStrength::fromInt(r.value);
        EXPECT_EQ(s.name(), QString::fromLatin1(r.name));
        EXPECT_EQ(s.color(), QString::fromLatin1(r.color));
        EXPECT_EQ(s.localizedName(), QString::fromLatin1(r.english));
    }

    test_support::LogCapture log;
    EXPECT_EQ(PasswordStrength::fromInt(0).intValue(), 0);
    EXPECT_TRUE(log.messages().isEmpty());
    // Values outside 0 to 5 become 0, Unacceptable, with one log message each. The valid 0 above
    // logged nothing.
    EXPECT_EQ(PasswordStrength::fromInt(6).intValue(), 0);
    EXPECT_EQ(PasswordStrength::fromInt(-1).intValue(), 0);
    EXPECT_EQ(log.messages(), QStringList({QStringLiteral("Unexpected value: 6"), QStringLiteral("Unexpected value: -1")}));
}
