/*
 * Adds an optional character and strength check for passwords on top of the shared 1 to 128 length
 * check. A text is rated only when it passes the length check and the switch is on. Any character
 * outside printable ASCII without space refuses it; otherwise the message names the strength
 * rating and takes its colour.
 */
#include "input_validators/PasswordInputValidator.h"

#include "input_validators/LanguageText.h"
#include "input_validators/PasswordStrength.h"

namespace {

LanguageTextMap passwordTexts(const char* english, const char* russian, const char* turkish)
{
    // Only English, Russian and Turkish have texts; the empty entries fall back to English.
    return {
        {0, QString()},
        {1, QString::fromUtf8(english)},
        {2, QString()},
        {3, QString()},
        {4, QString()},
        {6, QString::fromUtf8(russian)},
        {7, QString::fromUtf8(turkish)},
        {8, QString()},
        {9, QString()},
    };
}

LanguageTextMap requirementTexts()
{
    return passwordTexts(
        "Password must be from %1 to %2 characters long. It should be mix of upper and lower case Latin letters, numbers and special characters.",
        "Пароль должен быть длиной от %1 до %2 символов. Он должен состоять из заглавных и строчных латинских букв, цифр и специальных символов.",
        "Şifre %1 ile %2 karakter uzunluğunda olmalıdır. Büyük ve küçük Latin harfleri, rakamlar ve özel karakterlerin karışımını içermelidir.");
}

LanguageTextMap refusedCharacterTexts()
{
    return passwordTexts("Use Latin letters, numbers and special characters",
                         "Используйте латинские буквы, цифры и специальные символы",
                         "Latin harfleri, rakamlar ve özel karakterler kullanın");
}

LanguageTextMap strengthLabelTexts()
{
    return passwordTexts("Strength", "Надежность", "Dayanıklılık");
}

} // namespace

PasswordInputValidator::PasswordInputValidator(int checkCharactersAndStrength, QObject* parent)
    : AbstractInputValidator(1, 128, parent), m_checkCharactersAndStrength(checkCharactersAndStrength)
{
}

InputValidationResult PasswordInputValidator::validate(const QString& text) const
{
    const InputValidationResult base = AbstractInputValidator::validate(text);
    // A switch of 0 keeps only the length check, and a failed length check is returned unchanged.
    if (m_checkCharactersAndStrength == 0 || !base.isValid())
        return base;

    QString message;
    for (const QChar c : text) {
        // Codes 33 to 126 are printable ASCII without space; one refused character is enough, so
        // the scan stops there.
        if (c.unicode() < 33 || c.unicode() > 126) {
            message = localizedText(refusedCharacterTexts());
            break;
        }
    }

    if (!message.isEmpty())
        return InputValidationResult(false, text, message, QStringLiteral("#ff0000"));

    const PasswordStrength strength = PasswordStrength::fromPassword(text);
    // For example, "Abcdef12!" gives "Strength: Reasonable" in English, with that rating's colour.
    return InputValidationResult(true, text, localizedText(strengthLabelTexts()) + QStringLiteral(": ") + strength.localizedName(),
                                 strength.color());
}

QString PasswordInputValidator::requirementsText() const
{
    // The same two placeholders as the base sentence, filled with 1 and 128.
    return localizedText(requirementTexts())
        .replace(QLatin1String("%1"), QString::number(m_minLength))
        .replace(QLatin1String("%2"), QString::number(m_maxLength));
}
