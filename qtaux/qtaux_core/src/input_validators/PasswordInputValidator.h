#pragma once

#include "input_validators/AbstractInputValidator.h"

// A password: 1 to 128 characters; with the check switched on, printable ASCII
// only, and the message rates the password's strength.
class PasswordInputValidator : public AbstractInputValidator {
    Q_OBJECT
public:
    PasswordInputValidator(int checkCharactersAndStrength, QObject* parent);

    InputValidationResult validate(const QString& text) const override;
    QString requirementsText() const override;

private:
    int m_checkCharactersAndStrength;
};
