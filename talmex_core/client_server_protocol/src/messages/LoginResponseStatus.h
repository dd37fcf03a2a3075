#pragma once

#include <QString>

// The outcome of a log-in as the log-in response carries it (one signed byte).
class LoginResponseStatus {
public:
    enum Value : qint8 {
        Success = 0,
        NoSuchUserError = 1,
        InvalidPasswordError = 2,
        UnknownError = 3,
        AccountIsNotActiveError = 4,
        DirectoryServerInvalidCredentialsError = 5,
        DirectoryServerUnavailableError = 6,
        DirectoryServerMisconfigurationError = 8,
        DirectoryServerDuplicateUsersError = 9,
        DirectoryServerUserSearchError = 10,
        DirectoryServerUnsupportedUserNameError = 11,
    };

    constexpr LoginResponseStatus(Value value = UnknownError) : m_value(value) {}
    // Any other number is logged ("Unexpected value:") and gives UnknownError.
    static LoginResponseStatus fromInt(int intValue);
    constexpr Value value() const { return m_value; }
    // A value outside the table is logged and printed as its number.
    QString name() const;

    friend constexpr bool operator==(LoginResponseStatus a, LoginResponseStatus b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
