/*
 * Rates a password by an estimate of its entropy and maps each rating to a name, colour and
 * localized label through one table. The estimate collapses runs of the same character and sums
 * the pool sizes of the character classes present. It then takes the length times the base-2
 * logarithm of the pool; every 15 bits is one step.
 */
#include "input_validators/PasswordStrength.h"

#include "input_validators/LanguageText.h"

#include <QDebug>
#include <cmath>

namespace {

struct StrengthRow {
    const char* name;
    const char* color;
    const char* english;
    const char* russian;
    const char* turkish;
};

// Row order must follow the Value enum, since ratings index this table directly.
const StrengthRow kRows[] = {
    {"Unacceptable", "#ff0000", "Unacceptable", "Неприемлемый", "Kabul edilemez"},
    {"VeryWeak", "#ff8000", "Very weak", "Очень слабый", "Çok zayıf"},
    {"Weak", "#ffb000", "Weak", "Слабый", "Zayıf"},
    {"Reasonable", "#d8d800", "Reasonable", "Средний", "Makul"},
    {"Strong", "#a8f000", "Strong", "Сильный", "Güçlü"},
    {"VeryStrong", "#00e000", "Very strong", "Очень сильный", "Çok güçlü"},
};
constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));

bool inRange(int value)
{
    return value >= 0 && value < kRowCount;
}

// The four character classes of the rating with the size each adds to the pool.
struct CharacterClass {
    QString characters;
    int size;
};

QString specialCharacters()
{
    QString s;
    for (int c = 33; c <= 126; ++c) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            s.append(QChar(c));
    }
    return s;
}

// The last class is printable ASCII other than digits and letters: 94 minus 62, so 32 characters.
const CharacterClass kClasses[] = {
    {QStringLiteral("0123456789"), 10},
    {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 26},
    {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 26},
    {specialCharacters(), 32},
};

} // namespace

PasswordStrength PasswordStrength::fromInt(int value)
{
    if (!inRange(value)) {
        qCritical() << "Unexpected value:" << value;
        // An out-of-range value is logged and becomes Unacceptable.
        return PasswordStrength(Unacceptable);
    }
    PasswordStrength result;
    result.m_value = value;
    return result;
}

double PasswordStrength::entropyBits(const QString& password)
{
    QString collapsed;
    collapsed.reserve(password.size());
    for (const QChar c : password) {
        // Runs collapse to one character: "aaab" counts as "ab", so repeating a character adds no
        // bits.
        if (collapsed.isEmpty() || collapsed.back() != c)
            collapsed.append(c);
    }

    int pool = 0;
    for (const CharacterClass& cls : kClasses) {
        for (const QChar c : collapsed) {
            if (cls.characters.contains(c)) {
                pool += cls.size;
                break;
            }
        }
    }

    const double n = double(collapsed.size());
    // For "abc": pool 26 and n 3, so 3 × log2 26 ≈ 14.1 bits.
    return std::log(std::pow(double(pool), n)) / std::log(2.0);
}

PasswordStrength PasswordStrength::fromPassword(const QString& password)
{
    // Clamp in floating point first: the bits may be infinite (an empty pool,
    // or a power beyond the double range), which must never reach an int cast.
    const double steps = std::trunc(entropyBits(password) / 15.0);
    int r;
    // 14.1 bits truncates to step 0 and is lifted to VeryWeak; 59 bits gives step 3, Reasonable.
    // fromPassword never yields Unacceptable.
    if (!(steps >= 1.0)) // below 1, minus infinity and NaN
        r = 1;
    else if (steps > 5.0)
        r = 5;
    else
        r = int(steps);
    return fromInt(r);
}

QString PasswordStrength::name() const
{
    if (!inRange(m_value)) {
        qCritical() << "Unexpected m_value:" << QString::number(m_value);
        // An out-of-range value is shown as its number and has no colour.
        return QString::number(m_value);
    }
    return QString::fromLatin1(kRows[m_value].name);
}

QString PasswordStrength::color() const
{
    return inRange(m_value) ? QString::fromLatin1(kRows[m_value].color) : QString();
}

QString PasswordStrength::localizedName() const
{
    if (!inRange(m_value))
        return name();
    const StrengthRow& row = kRows[m_value];
    const LanguageTextMap texts{
        {0, QString()},
        {1, QString::fromUtf8(row.english)},
        {2, QString()},
        {3, QString()},
        {4, QString()},
        {6, QString::fromUtf8(row.russian)},
        {7, QString::fromUtf8(row.turkish)},
        {8, QString()},
        {9, QString()},
    };
    // Russian and Turkish labels exist besides English; other languages fall back to English.
    return localizedText(texts);
}
