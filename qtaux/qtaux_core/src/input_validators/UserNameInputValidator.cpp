/*
 * Validates a user name by the shared 1 to 128 length check, then by printable ASCII without
 * blanks. Unlike the password check, it does not stop at the first refused character. It drops
 * every refused one, returns the rest as the result's text, and marks the result invalid if
 * anything was dropped.
 */
#include "input_validators/UserNameInputValidator.h"

#include "input_validators/LanguageText.h"

#include <QStringList>

namespace {

bool isPrintableAsciiWithoutBlank(QChar c)
{
    // Codes 33 to 126, so space and every non-ASCII character are refused.
    return c.unicode() >= 33 && c.unicode() <= 126;
}

LanguageTextMap userNameRequirementTexts()
{
    return {
        {0, QString()},
        {1, QStringLiteral("Username must be unique, from %1 to %2 characters long and contain ASCII printable characters only.")},
        {2, QString()},
        {3, QString()},
        {4, QString()},
        {6, QStringLiteral("Имя пользователя должно быть уникальным, длиной от %1 до %2 символов и содержать только печатные символы ASCII.")},
        {7, QStringLiteral("Kullanıcı adı benzersiz olmalı, %1 ile %2 karakter uzunluğunda ve yalnızca ASCII yazdırılabilir karakterler içermelidir.")},
        {8, QString()},
        {9, QString()},
    };
}

LanguageTextMap userNameRefusedCharacterTexts()
{
    return {
        {0, QString()},
        {1, QStringLiteral("Use ASCII printable characters only")},
        {2, QString()},
        {3, QString()},
        {4, QString()},
        {6, QStringLiteral("Используйте только печатные символы ASCII")},
        {7, QStringLiteral("Sadece ASCII yazdırılabilir karakterler kullanın")},
        {8, QString()},
        {9, QString()},
    };
}

} // namespace

UserNameInputValidator::UserNameInputValidator(QObject* parent)
    : AbstractInputValidator(1, 128, parent)
{
}

InputValidationResult UserNameInputValidator::validate(const QString& text) const
{
    const InputValidationResult base = AbstractInputValidator::validate(text);
    // A failed length check returns the text unfiltered.
    if (!base.isValid())
        return base;

    QString kept;
    kept.reserve(text.size());
    QStringList messages;
    for (const QChar c : text) {
        if (isPrintableAsciiWithoutBlank(c)) {
            kept.append(c);
        } else {
            const QString message = localizedText(userNameRefusedCharacterTexts());
            // Every refused character yields the same text, so the list holds at most one message.
            if (!messages.contains(message))
                messages.append(message);
        }
    }
    // For "a b", this returns invalid with text "ab" and the message; with nothing refused,
    // value(0) gives an empty message.
    return InputValidationResult(messages.isEmpty(), kept, messages.value(0), QStringLiteral("#ff0000"));
}

QString UserNameInputValidator::requirementsText() const
{
    return localizedText(userNameRequirementTexts())
        .replace(QLatin1String("%1"), QString::number(m_minLength))
        .replace(QLatin1String("%2"), QString::number(m_maxLength));
}
