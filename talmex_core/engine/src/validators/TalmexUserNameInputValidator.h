#pragma once

#include "input_validators/UserNameInputValidator.h"

class Engine;

// A user name that the base rules accept and that no user holds yet (exact
// match, letter case included).
class TalmexUserNameInputValidator : public UserNameInputValidator {
public:
    TalmexUserNameInputValidator(Engine* engine, QObject* parent);

    InputValidationResult validate(const QString& text) const override;

private:
    Engine* m_engine;
};
