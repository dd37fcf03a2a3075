/*
 * Builds non-null directory answers and prints them for logs.
 */
#include "LdapResult.h"

LdapResult::LdapResult(LdapResultCode code, const QString& dn, const QString& diagnosticMessage)
    : m_isNull(false), m_code(code), m_dn(dn), m_diagnosticMessage(diagnosticMessage)
{
}

QString LdapResult::toString() const
{
    // m_isNull is not checked, so a null result prints as code Other with empty strings.
    return QStringLiteral("m_code=") + m_code.toString() + QStringLiteral(", m_dn=") + m_dn
        + QStringLiteral(", m_diagnosticMessage=") + m_diagnosticMessage;
}
