#pragma once

#include "permissions/GlobalPermissions.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

// A user's profile. Each member is stored under its UserPropertyKey number.
class UserProperties {
public:
    UserProperties() = default;

    // The first e-mail address, or an empty string.
    QString firstEmailAddress() const;
    // Leaves exactly one address, also when it is empty.
    void setEmailAddress(const QString& emailAddress);

    QByteArray toByteArray() const;
    // Never fails: unreadable bytes give the default record, silently.
    static UserProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const UserProperties&, const UserProperties&) = default;

    QString m_title;
    QString m_firstName;
    QString m_middleName;
    QString m_lastName;
    QString m_nickname;
    QDate m_dateOfBirth;
    QString m_jobTitle;
    QString m_jobDepartment;
    QString m_jobDescription;
    QStringList m_phoneNumbers;
    QStringList m_emailAddresses;
    QStringList m_socialProfileUrls;
    QStringList m_postalAddresses;
    GlobalPermissions m_personalGlobalPermissions;
    bool m_isUserForcedToChangeItsPassword = false;
    bool m_isUserFromDirectoryServer = false;
};
