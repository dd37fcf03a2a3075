#pragma once

#include <QList>
#include <QString>

// Names the members of UserProperties; the numbers are the keys of its byte form.
// UserAvatar stands for the user's picture in lists of profile fields.
class UserPropertyKey {
public:
    enum Value : quint16 {
        Undefined = 0,
        Title = 1,
        FirstName = 2,
        MiddleName = 3,
        LastName = 4,
        Nickname = 5,
        DateOfBirth = 6,
        JobTitle = 7,
        JobDepartment = 8,
        JobDescription = 9,
        PhoneNumbers = 10,
        EmailAddresses = 11,
        SocialProfileUrls = 12,
        PostalAddresses = 13,
        PersonalGlobalPermissions = 14,
        IsUserForcedToChangeItsPassword = 15,
        IsUserFromDirectoryServer = 16,
        UserAvatar = 17,
    };

    constexpr UserPropertyKey(Value value = Undefined) : m_value(value) {}
    static UserPropertyKey fromInt(int intValue);
    static const QList<UserPropertyKey>& allValues();

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(UserPropertyKey a, UserPropertyKey b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
