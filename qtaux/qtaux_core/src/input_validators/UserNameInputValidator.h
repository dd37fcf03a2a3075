#pragma once

#include "input_validators/AbstractInputValidator.h"

// A user name: 1 to 128 printable ASCII characters without blanks.
class UserNameInputValidator : public AbstractInputValidator {
    Q_OBJECT
public:
    explicit UserNameInputValidator(QObject* parent);

    InputValidationResult validate(const QString& text) const override;
    QString requirementsText() const override;
};
