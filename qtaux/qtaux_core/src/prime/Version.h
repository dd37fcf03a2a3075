#pragma once

#include <QString>

// A four-part version number: major.minor.patch.build.
class Version {
public:
    Version() = default;
    Version(int major, int minor, int patch, int build);

    // "1.2" gives 1.2.0.0; one to four decimal parts. Anything else logs
    // "Invalid version format:" and gives the null version.
    static Version fromString(const QString& text);

    bool isNull() const { return m_isNull; }
    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    int build() const { return m_build; }

    // "2.6.1.25082214"; the null version prints "0.0.0.0".
    QString toString() const;

    bool operator==(const Version&) const = default;

private:
    bool m_isNull = true;
    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    int m_build = 0;
};
