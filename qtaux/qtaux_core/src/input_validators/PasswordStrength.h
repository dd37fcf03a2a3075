/*
 * Holds one rating as an int defaulting to Unacceptable; fromPassword derives it from entropyBits,
 * and the text and colour getters read a table indexed by that value.
 */
#pragma once

#include <QString>

// Rating of a password on six steps, from its entropy in bits.
class PasswordStrength {
public:
    enum Value : int {
        Unacceptable = 0,
        VeryWeak = 1,
        Weak = 2,
        Reasonable = 3,
        Strong = 4,
        VeryStrong = 5,
    };

    PasswordStrength() = default;
    PasswordStrength(Value value) : m_value(value) { }

    static PasswordStrength fromInt(int value);
    static PasswordStrength fromPassword(const QString& password);
    static double entropyBits(const QString& password);

    int intValue() const { return m_value; }
    QString name() const;
    QString color() const;
    QString localizedName() const;

    // Equality compares the stored rating only.
    bool operator==(const PasswordStrength& other) const = default;

private:
    int m_value = Unacceptable;
};
