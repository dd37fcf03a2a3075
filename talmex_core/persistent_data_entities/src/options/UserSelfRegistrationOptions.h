/*
 * Value type holding two switches and a null flag. The two-argument constructor clears that flag,
 * and OptionRecordCodec, as a friend, walks visitMembers to convert the record to bytes and text
 * and back.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Whether users may register themselves, and whether their e-mail address must
// be verified first.
class UserSelfRegistrationOptions {
public:
    static constexpr bool kIsEmptyFormNull = false;

    UserSelfRegistrationOptions() = default;
    UserSelfRegistrationOptions(bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired);

    static const UserSelfRegistrationOptions& defaultOptions();
    static UserSelfRegistrationOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    bool isUserSelfRegistrationEnabled() const { return m_isUserSelfRegistrationEnabled; }
    bool isEmailVerificationRequired() const { return m_isEmailVerificationRequired; }

private:
    friend struct OptionRecordCodec;

    // Both switches are visited in declaration order; the null flag is left out.
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field("m_isUserSelfRegistrationEnabled", self.m_isUserSelfRegistrationEnabled);
        visitor.field("m_isEmailVerificationRequired", self.m_isEmailVerificationRequired);
    }

    bool m_isNull = true;
    bool m_isUserSelfRegistrationEnabled = false;
    bool m_isEmailVerificationRequired = false;
};
