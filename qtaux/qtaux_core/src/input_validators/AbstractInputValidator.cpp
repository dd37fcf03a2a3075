/*
 * Implements the length check shared by the validators, plus two text-to-number helpers. Messages
 * come from per-language tables, picked by the current validator language. validate checks the
 * minimum before the maximum and returns on the first failure; requirementsText fills both bounds
 * into the range sentence.
 */
#include "input_validators/AbstractInputValidator.h"

#include "input_validators/LanguageText.h"

#include <limits>

namespace {

struct LengthTexts {
    LanguageTextMap lengthRange;
    LanguageTextMap maxLength;
    LanguageTextMap minLength;
};

// Built once, on first use from whichever thread; then only read.
const LengthTexts& lengthTexts()
{
    static const LengthTexts texts = [] {
        LengthTexts t;
        auto add = [&t](int language, const char* range, const char* max, const char* min) {
            t.lengthRange.insert(language, QString::fromUtf8(range));
            t.maxLength.insert(language, QString::fromUtf8(max));
            t.minLength.insert(language, QString::fromUtf8(min));
        };
        add(0, "Das Feld muss zwischen %1 und %2 Zeichen lang sein.", "Darf maximal %1 Zeichen lang sein",
            "Muss mindestens %1 Zeichen lang sein");
        add(1, "The field must be from %1 to %2 characters long.", "Must be max %1 character(s) long",
            "Must be min %1 character(s) long");
        // Empty entries, as for languages 2, 4 and 8, make localizedText fall back to the English
        // text.
        add(2, "", "", "");
        add(3, "Le champ doit contenir entre %1 et %2 \u200B\u200Bcaractères.",
            "Doit contenir au maximum %1 caractère(s)", "Doit comporter au moins %1 caractères");
        add(4, "", "", "");
        add(6, "Поле должно иметь длину от %1 до %2 символов.", "Должно быть не более %1 символов",
            "Должно быть не менее %1 символов");
        add(7, "Alan %1 ile %2 karakter uzunluğunda olmalıdır.", "En fazla %1 karakter uzunluğunda olmalıdır",
            "En az %1 karakter uzunluğunda olmalıdır");
        add(8, "", "", "");
        add(9, "该字段的长度必须为 %1 到 %2 个字符。", "长度不得超过 %1 个字符", "长度必须至少为 %1 个字符");
        return t;
    }();
    return texts;
}

const QString kRed = QStringLiteral("#ff0000");

} // namespace

AbstractInputValidator::AbstractInputValidator(int minLength, int maxLength, QObject* parent)
    : QObject(parent), m_minLength(minLength), m_maxLength(maxLength)
{
}

InputValidationResult AbstractInputValidator::validate(const QString& text) const
{
    if (text.size() < m_minLength) {
        // Length counts UTF-16 code units: with minLength 1 and English, an empty text yields
        // "Must be min 1 character(s) long".
        const QString message = localizedText(lengthTexts().minLength).replace(QLatin1String("%1"), QString::number(m_minLength));
        return InputValidationResult(false, text, message, kRed);
    }
    if (text.size() > m_maxLength) {
        const QString message = localizedText(lengthTexts().maxLength).replace(QLatin1String("%1"), QString::number(m_maxLength));
        return InputValidationResult(false, text, message, kRed);
    }
    // A passing result still carries the red colour, with an empty message.
    return InputValidationResult(true, text, QString(), kRed);
}

QString AbstractInputValidator::requirementsText() const
{
    // With English and bounds 1 and 128, this gives "The field must be from 1 to 128 characters
    // long."
    return localizedText(lengthTexts().lengthRange)
        .replace(QLatin1String("%1"), QString::number(m_minLength))
        .replace(QLatin1String("%2"), QString::number(m_maxLength));
}

bool stringToUInt16(const QString& text, quint16* result, int base)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    // Values above 65535 are refused, as is unparsable text, and the result is left untouched on
    // any failure.
    if (!ok || value > std::numeric_limits<quint16>::max())
        return false;
    *result = quint16(value);
    return true;
}

bool stringToInt64(const QString& text, qint64* result, int base)
{
    bool ok = false;
    // Overflow or bad digits make toLongLong report failure, and then nothing is written.
    const qlonglong value = text.toLongLong(&ok, base);
    if (!ok)
        return false;
    *result = value;
    return true;
}
