#pragma once

#include <QString>

// A validator's verdict on one text, with the message and its colour to show.
class InputValidationResult {
public:
    InputValidationResult() = default;
    InputValidationResult(bool isValid, const QString& text, const QString& message, const QString& color)
        : m_isValid(isValid), m_text(text), m_message(message), m_color(color)
    {
    }

    bool isValid() const { return m_isValid; }
    const QString& text() const { return m_text; }
    const QString& message() const { return m_message; }
    const QString& color() const { return m_color; }

    QString toString() const;

private:
    bool m_isValid = false;
    QString m_text;
    QString m_message;
    QString m_color;
};
