/*
 * Accepts a user name only when the base validator accepts it and no stored user already has it,
 * looking the name up through the engine's user engine.
 */
#include "validators/TalmexUserNameInputValidator.h"

#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "user/User.h"

TalmexUserNameInputValidator::TalmexUserNameInputValidator(Engine* engine, QObject* parent)
    : UserNameInputValidator(parent), m_engine(engine)
{
}

InputValidationResult TalmexUserNameInputValidator::validate(const QString& text) const
{
    const InputValidationResult result = UserNameInputValidator::validate(text);
    if (!result.isValid())
        return result;
    if (m_engine->userEngine()->getUserByUserName(text).isNull())
        return result;
    // A taken name keeps its text but fails, with a message and a red color.
    return InputValidationResult(false, text, QStringLiteral("The \"") + text + QStringLiteral("\" username is already taken"),
                                 QStringLiteral("#ff0000"));
}
