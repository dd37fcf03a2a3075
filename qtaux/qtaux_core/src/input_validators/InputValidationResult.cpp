/*
 * Renders a result's four fields as one debug line, spelling the validity as true or false.
 */
#include "input_validators/InputValidationResult.h"

QString InputValidationResult::toString() const
{
    return QStringLiteral("InputValidationResult{m_isValid=%1, m_text=%2, m_message=%3, m_color=%4}")
        .arg(m_isValid ? QStringLiteral("true") : QStringLiteral("false"), m_text, m_message, m_color);
}
