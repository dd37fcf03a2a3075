#pragma once

#include "LdapResultCode.h"

#include <QString>

// What a directory server answered to one operation: result code, matched DN
// and diagnostic message. The default value is null, with code Other.
class LdapResult {
public:
    LdapResult() = default;
    LdapResult(LdapResultCode code, const QString& dn, const QString& diagnosticMessage);

    bool isNull() const { return m_isNull; }
    LdapResultCode code() const { return m_code; }
    const QString& dn() const { return m_dn; }
    const QString& diagnosticMessage() const { return m_diagnosticMessage; }
    // "m_code=InvalidCredentials (49), m_dn=, m_diagnosticMessage=Error"
    QString toString() const;

private:
    bool m_isNull = true;
    LdapResultCode m_code = LdapResultCode::Other;
    QString m_dn;
    QString m_diagnosticMessage;
};
