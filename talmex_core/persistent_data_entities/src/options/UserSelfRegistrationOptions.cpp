/*
 * Defines the self-registration record's constructor, its shared default and its byte and text
 * conversions, which go through OptionRecordCodec.
 */
#include "options/UserSelfRegistrationOptions.h"

#include "options/OptionRecordCodec.h"

// Clears m_isNull for any pair of flags.
UserSelfRegistrationOptions::UserSelfRegistrationOptions(bool isUserSelfRegistrationEnabled,
                                                         bool isEmailVerificationRequired)
    : m_isNull(false),
      m_isUserSelfRegistrationEnabled(isUserSelfRegistrationEnabled),
      m_isEmailVerificationRequired(isEmailVerificationRequired)
{
}

const UserSelfRegistrationOptions& UserSelfRegistrationOptions::defaultOptions()
{
    // Both switches are off, but the record is non-null, so it differs from a default-constructed
    // one in isNull; built once on the first call.
    static const UserSelfRegistrationOptions options(false, false);
    return options;
}

UserSelfRegistrationOptions UserSelfRegistrationOptions::fromByteArray(const QByteArray& bytes)
{
    return OptionRecordCodec::fromByteArray<UserSelfRegistrationOptions>(bytes);
}

QByteArray UserSelfRegistrationOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString UserSelfRegistrationOptions::toString() const
{
    return OptionRecordCodec::toString(*this, "UserSelfRegistrationOptions::toString");
}
