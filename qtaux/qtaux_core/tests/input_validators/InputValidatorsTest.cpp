/*
 * Tests the input validators against tables of inputs. Each row gives the expected validity,
 * returned text, message and color. checkCases runs every row of a table through validate on one
 * validator. The tests also check the requirements texts and localized texts. The current
 * validator language is a global setting: tests that change it set it back to English at their
 * end, and the tests after them rely on English being current.
 */
#include "input_validators/AbstractInputValidator.h"
#include "input_validators/LanguageText.h"
#include "input_validators/PasswordInputValidator.h"
#include "input_validators/UserNameInputValidator.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

// text is the input as the validator returns it, with refused characters removed where that
// validator removes them. color is reported even when there is no message.
struct Case {
    const char* label;
    QString input;
    bool valid;
    QString text;
    QString message;
    QString color;
};

// The color every result carries unless a password strength is shown.
const QString kRed = QStringLiteral("#ff0000");

// Checks every field of each result, with the row's label traced on failure.
void checkCases(const AbstractInputValidator& validator, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const InputValidationResult r = validator.validate(c.input);
        EXPECT_EQ(r.isValid(), c.valid);
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(r.color(), c.color);
    }
}

} // namespace

TEST(UserNameInputValidatorTest, Cases)
{
    UserNameInputValidator v(nullptr);
    const QString max(128, QLatin1Char('a'));
    const QString tooLong(129, QLatin1Char('a'));
    // A character outside the basic plane is a surrogate pair of two UTF-16 units, so nonBmp has 5
    // units. Both units are dropped, leaving abc.
    const QString nonBmp = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("c");
    // User names must be 1 to 128 characters of printable ASCII, with ! and ~ accepted and the
    // blank refused. Refused characters such as blanks, tabs and Cyrillic letters are dropped from
    // the returned text while the result stays invalid.
    checkCases(v, {
        {"empty", QString(), false, QString(), QStringLiteral("Must be min 1 character(s) long"), kRed},
        {"one char", QStringLiteral("x"), true, QStringLiteral("x"), QString(), kRed},
        {"128 chars", max, true, max, QString(), kRed},
        {"129 chars", tooLong, false, tooLong, QStringLiteral("Must be max 128 character(s) long"), kRed},
        {"blank", QStringLiteral("john smith"), false, QStringLiteral("johnsmith"),
         QStringLiteral("Use ASCII printable characters only"), kRed},
        {"several refused", QStringLiteral(" a\tb c "), false, QStringLiteral("abc"),
         QStringLiteral("Use ASCII printable characters only"), kRed},
        {"cyrillic", QStringLiteral("ivanЖ"), false, QStringLiteral("ivan"),
         QStringLiteral("Use ASCII printable characters only"), kRed},
        {"outside basic plane", nonBmp, false, QStringLiteral("abc"),
         QStringLiteral("Use ASCII printable characters only"), kRed},
        {"all printable", QStringLiteral("!~azAZ09{}"), true, QStringLiteral("!~azAZ09{}"), QString(), kRed},
    });
    EXPECT_EQ(nonBmp.size(), 5);
    EXPECT_EQ(v.requirementsText(),
              QStringLiteral("Username must be unique, from 1 to 128 characters long and contain ASCII printable characters only."));
}

TEST(PasswordInputValidatorTest, Cases)
{
    // With 1 as the first argument, character checks apply. A valid password's message and color
    // then come from its strength rating.
    PasswordInputValidator v(1, nullptr);
    const QString tooLong(129, QLatin1Char('a'));
    // Unlike the user name validator, this one keeps a refused blank in the returned text. Every
    // rating here, even Very weak, still leaves the password valid.
    checkCases(v, {
        {"empty", QString(), false, QString(), QStringLiteral("Must be min 1 character(s) long"), kRed},
        {"too long", tooLong, false, tooLong, QStringLiteral("Must be max 128 character(s) long"), kRed},
        {"blank", QStringLiteral("pass word"), false, QStringLiteral("pass word"),
         QStringLiteral("Use Latin letters, numbers and special characters"), kRed},
        {"weakest is valid", QStringLiteral("aaaaaaa"), true, QStringLiteral("aaaaaaa"),
         QStringLiteral("Strength: Very weak"), QStringLiteral("#ff8000")},
        {"weak", QStringLiteral("abcdefgh"), true, QStringLiteral("abcdefgh"), QStringLiteral("Strength: Weak"),
         QStringLiteral("#ffb000")},
        {"reasonable", QStringLiteral("Abcdefg1x"), true, QStringLiteral("Abcdefg1x"),
         QStringLiteral("Strength: Reasonable"), QStringLiteral("#d8d800")},
        {"very strong", QStringLiteral("Ab1!Cd2@Ef3#"), true, QStringLiteral("Ab1!Cd2@Ef3#"),
         QStringLiteral("Strength: Very strong"), QStringLiteral("#00e000")},
    });
    EXPECT_EQ(v.requirementsText(),
              QStringLiteral("Password must be from 1 to 128 characters long. It should be mix of upper and lower case Latin "
                             "letters, numbers and special characters."));
}

TEST(PasswordInputValidatorTest, SwitchOffChecksLengthOnly)
{
    // With 0 only the length limits apply. Blanks and non-Latin letters pass, and no strength
    // message is given.
    PasswordInputValidator v(0, nullptr);
    checkCases(v, {
        {"blank allowed", QStringLiteral("a b"), true, QStringLiteral("a b"), QString(), kRed},
        {"unicode allowed", QStringLiteral("пароль"), true, QStringLiteral("пароль"), QString(), kRed},
        {"empty", QString(), false, QString(), QStringLiteral("Must be min 1 character(s) long"), kRed},
    });
}

TEST(AbstractInputValidatorTest, RequirementsAndOtherLanguages)
{
    // A bare validator with a minimum of 3 and a maximum of 10 characters.
    AbstractInputValidator v(3, 10, nullptr);
    EXPECT_EQ(v.requirementsText(), QStringLiteral("The field must be from 3 to 10 characters long."));

    setCurrentValidatorLanguage(ValidatorLanguageFrench);
    // The expected French text holds two zero-width spaces before the last word. The comparison is
    // exact, so they must stay in the table.
    EXPECT_EQ(v.requirementsText(), QString::fromUtf8("Le champ doit contenir entre 3 et 10 \u200B\u200Bcaractères."));
    // The user-name tables have no French text: English is the fallback.
    UserNameInputValidator names(nullptr);
    EXPECT_EQ(names.validate(QStringLiteral("a b")).message(), QStringLiteral("Use ASCII printable characters only"));

    setCurrentValidatorLanguage(ValidatorLanguageRussian);
    PasswordInputValidator passwords(1, nullptr);
    EXPECT_EQ(passwords.validate(QStringLiteral("abcdefgh")).message(), QString::fromUtf8("Надежность: Слабый"));
    // The too-short message is localized too, with the minimum of 3 filled in.
    EXPECT_EQ(v.validate(QStringLiteral("ab")).message(), QString::fromUtf8("Должно быть не менее 3 символов"));
    // Restores the default so later tests see English texts.
    setCurrentValidatorLanguage(ValidatorLanguageEnglish);
}

TEST(LocalizedTextTest, Fallbacks)
{
    // Here the entries under 1 hold English, under 6 Russian and under 7 Turkish. With English
    // current, its own entry is returned.
    EXPECT_EQ(localizedText({{1, QStringLiteral("en")}, {6, QStringLiteral("ru")}}), QStringLiteral("en"));
    // An empty English entry gives an empty text, and the Russian entry is not tried.
    EXPECT_EQ(localizedText({{1, QString()}, {6, QStringLiteral("ru")}}), QString());
    EXPECT_EQ(localizedText({}), QString());
    setCurrentValidatorLanguage(ValidatorLanguageTurkish);
    EXPECT_EQ(localizedText({{1, QStringLiteral("en")}, {7, QStringLiteral("tr")}}), QStringLiteral("tr"));
    // An empty Turkish entry falls back to the entry under 1.
    EXPECT_EQ(localizedText({{1, QStringLiteral("en")}, {7, QString()}}), QStringLiteral("en"));
    setCurrentValidatorLanguage(ValidatorLanguageEnglish);
}

TEST(StringToNumberTest, Cases)
{
    struct U16 {
        QString text;
        int base;
        bool ok;
        quint16 value;
    };
    // A value of 7 marks an untouched output: a failed conversion leaves result unchanged. The
    // failing inputs are 65536, one above the quint16 range, then 12a, -1 and the empty string.
    for (const U16& c : std::vector<U16>{{QStringLiteral("65535"), 10, true, 65535},
                                         {QStringLiteral("0"), 10, true, 0},
                                         {QStringLiteral("ff"), 16, true, 255},
                                         {QStringLiteral("65536"), 10, false, 7},
                                         {QStringLiteral("12a"), 10, false, 7},
                                         {QStringLiteral("-1"), 10, false, 7},
                                         {QString(), 10, false, 7}}) {
        SCOPED_TRACE(c.text.toStdString());
        quint16 result = 7;
        EXPECT_EQ(stringToUInt16(c.text, &result, c.base), c.ok);
        EXPECT_EQ(result, c.value);
    }

    qint64 v = 5;
    // The lowest qint64 parses. One past the highest fails and, like non-numeric text, leaves v at
    // 5.
    EXPECT_TRUE(stringToInt64(QStringLiteral("-9223372036854775808"), &v, 10));
    EXPECT_EQ(v, std::numeric_limits<qint64>::min());
    v = 5;
    EXPECT_FALSE(stringToInt64(QStringLiteral("9223372036854775808"), &v, 10));
    EXPECT_FALSE(stringToInt64(QStringLiteral("x1"), &v, 10));
    EXPECT_EQ(v, 5);
}
