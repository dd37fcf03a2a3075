#pragma once

#include "input_validators/InputValidationResult.h"

#include <QObject>

// Checks the length of a text (in UTF-16 code units) against an inclusive range.
class AbstractInputValidator : public QObject {
    Q_OBJECT
public:
    AbstractInputValidator(int minLength, int maxLength, QObject* parent);

    virtual InputValidationResult validate(const QString& text) const;
    virtual QString requirementsText() const;

    int minLength() const { return m_minLength; }
    int maxLength() const { return m_maxLength; }

protected:
    int m_minLength;
    int m_maxLength;
};

// Validating text-to-number conversions; the result is written only on success.
bool stringToUInt16(const QString& text, quint16* result, int base = 10);
bool stringToInt64(const QString& text, qint64* result, int base = 10);
