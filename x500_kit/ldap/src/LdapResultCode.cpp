/*
 * Maps LdapResultCode values to names, and wire integers back to values, through one table. The
 * table lists each enumerator once, in numeric order. fromInt searches the table itself. name()
 * hands the table to enumName, together with Other as the rules' default and the log text
 * "Unexpected value:".
 */
#include "LdapResultCode.h"

#include "enums/EnumTable.h"

namespace {

using LdapResultCodeEntry = EnumEntry<LdapResultCode::Value>;

// Numbers missing here, such as 9, 15 or 35, are not codes, and fromInt refuses them. An
// enumerator added without an entry here is refused too.
constexpr LdapResultCodeEntry kLdapResultCodeEntries[] = {
    {LdapResultCode::Success, "Success"},
    {LdapResultCode::OperationsError, "OperationsError"},
    {LdapResultCode::ProtocolError, "ProtocolError"},
    {LdapResultCode::TimeLimitExceeded, "TimeLimitExceeded"},
    {LdapResultCode::SizeLimitExceeded, "SizeLimitExceeded"},
    {LdapResultCode::CompareFalse, "CompareFalse"},
    {LdapResultCode::CompareTrue, "CompareTrue"},
    {LdapResultCode::AuthMethodNotSupported, "AuthMethodNotSupported"},
    {LdapResultCode::StrongerAuthRequired, "StrongerAuthRequired"},
    {LdapResultCode::Referral, "Referral"},
    {LdapResultCode::AdminLimitExceeded, "AdminLimitExceeded"},
    {LdapResultCode::UnavailableCriticalExtension, "UnavailableCriticalExtension"},
    {LdapResultCode::ConfidentialityRequired, "ConfidentialityRequired"},
    {LdapResultCode::SaslBindInProgress, "SaslBindInProgress"},
    {LdapResultCode::NoSuchAttribute, "NoSuchAttribute"},
    {LdapResultCode::UndefinedAttributeType, "UndefinedAttributeType"},
    {LdapResultCode::InappropriateMatching, "InappropriateMatching"},
    {LdapResultCode::ConstraintViolation, "ConstraintViolation"},
    {LdapResultCode::AttributeOrValueExists, "AttributeOrValueExists"},
    {LdapResultCode::InvalidAttributeSyntax, "InvalidAttributeSyntax"},
    {LdapResultCode::NoSuchObject, "NoSuchObject"},
    {LdapResultCode::AliasProblem, "AliasProblem"},
    {LdapResultCode::InvalidDNSyntax, "InvalidDNSyntax"},
    {LdapResultCode::AliasDereferencingProblem, "AliasDereferencingProblem"},
    {LdapResultCode::InappropriateAuthentication, "InappropriateAuthentication"},
    {LdapResultCode::InvalidCredentials, "InvalidCredentials"},
    {LdapResultCode::InsufficientAccessRights, "InsufficientAccessRights"},
    {LdapResultCode::Busy, "Busy"},
    {LdapResultCode::Unavailable, "Unavailable"},
    {LdapResultCode::UnwillingToPerform, "UnwillingToPerform"},
    {LdapResultCode::LoopDetect, "LoopDetect"},
    {LdapResultCode::NamingViolation, "NamingViolation"},
    {LdapResultCode::ObjectClassViolation, "ObjectClassViolation"},
    {LdapResultCode::NotAllowedOnNonLeaf, "NotAllowedOnNonLeaf"},
    {LdapResultCode::NotAllowedOnRDN, "NotAllowedOnRDN"},
    {LdapResultCode::EntryAlreadyExists, "EntryAlreadyExists"},
    {LdapResultCode::ObjectClassModsProhibited, "ObjectClassModsProhibited"},
    {LdapResultCode::AffectsMultipleDSAs, "AffectsMultipleDSAs"},
    {LdapResultCode::Other, "Other"},
};

constexpr EnumRules<LdapResultCode::Value> kLdapResultCodeRules{kLdapResultCodeEntries, LdapResultCode::Other,
                                                               "Unexpected value:"};

} // namespace

bool LdapResultCode::fromInt(int intValue, LdapResultCode* code)
{
    for (const LdapResultCodeEntry& entry : kLdapResultCodeEntries) {
        // The comparison is done as int, so a number outside 0..255, such as 305, never matches
        // rather than wrapping onto a quint8 code.
        if (int(entry.value) == intValue) {
            *code = LdapResultCode(entry.value);
            return true;
        }
    }
    // The caller's *code stays as it was, so a reader that set it to a default keeps that default;
    // for 9 the log shows "Unexpected value: 9".
    qCritical() << kLdapResultCodeRules.unexpectedIntText << intValue;
    return false;
}

QString LdapResultCode::name() const
{
    return enumName(kLdapResultCodeRules, m_value);
}

QString LdapResultCode::toString() const
{
    // Joins the name and the raw number, for example "Busy (51)".
    return name() + QStringLiteral(" (") + QString::number(int(m_value)) + QLatin1Char(')');
}
