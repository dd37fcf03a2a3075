#pragma once

#include <QString>

// The result codes of RFC 4511. fromInt takes a pointer and reports whether
// the number is one of the codes, so that a reader can keep its own default.
class LdapResultCode {
public:
    enum Value : quint8 {
        Success = 0,
        OperationsError = 1,
        ProtocolError = 2,
        TimeLimitExceeded = 3,
        SizeLimitExceeded = 4,
        CompareFalse = 5,
        CompareTrue = 6,
        AuthMethodNotSupported = 7,
        StrongerAuthRequired = 8,
        Referral = 10,
        AdminLimitExceeded = 11,
        UnavailableCriticalExtension = 12,
        ConfidentialityRequired = 13,
        SaslBindInProgress = 14,
        NoSuchAttribute = 16,
        UndefinedAttributeType = 17,
        InappropriateMatching = 18,
        ConstraintViolation = 19,
        AttributeOrValueExists = 20,
        InvalidAttributeSyntax = 21,
        NoSuchObject = 32,
        AliasProblem = 33,
        InvalidDNSyntax = 34,
        AliasDereferencingProblem = 36,
        InappropriateAuthentication = 48,
        InvalidCredentials = 49,
        InsufficientAccessRights = 50,
        Busy = 51,
        Unavailable = 52,
        UnwillingToPerform = 53,
        LoopDetect = 54,
        NamingViolation = 64,
        ObjectClassViolation = 65,
        NotAllowedOnNonLeaf = 66,
        NotAllowedOnRDN = 67,
        EntryAlreadyExists = 68,
        ObjectClassModsProhibited = 69,
        AffectsMultipleDSAs = 71,
        Other = 80,
    };

    constexpr LdapResultCode(Value value = Other) : m_value(value) {}

    // True and *code set for a member; otherwise logs "Unexpected value:" and
    // leaves *code unchanged.
    static bool fromInt(int intValue, LdapResultCode* code);

    constexpr Value value() const { return m_value; }
    QString name() const;
    // "InvalidCredentials (49)"
    QString toString() const;

    friend constexpr bool operator==(LdapResultCode a, LdapResultCode b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
