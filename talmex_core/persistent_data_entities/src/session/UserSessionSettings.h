#pragma once

#include <QByteArray>
#include <QString>

// A session's echo settings: which of its own streams the server sends back.
class UserSessionSettings {
public:
    UserSessionSettings() = default;
    UserSessionSettings(bool isVoiceEchoEnabled, bool isScreenSharingEchoEnabled, bool isVideoEchoEnabled);

    bool isNull() const { return m_isNull; }
    bool isVoiceEchoEnabled() const { return m_isVoiceEchoEnabled; }
    bool isScreenSharingEchoEnabled() const { return m_isScreenSharingEchoEnabled; }
    bool isVideoEchoEnabled() const { return m_isVideoEchoEnabled; }

    // Three bools; a null value is written like one with all flags false.
    QByteArray toByteArray() const;
    // The video flag is optional (false when absent); anything else unreadable
    // gives the null value.
    static UserSessionSettings fromByteArray(const QByteArray& bytes);
    QString toString() const;

    friend bool operator==(const UserSessionSettings& a, const UserSessionSettings& b)
    {
        return a.m_isNull == b.m_isNull && a.m_isVoiceEchoEnabled == b.m_isVoiceEchoEnabled
            && a.m_isScreenSharingEchoEnabled == b.m_isScreenSharingEchoEnabled
            && a.m_isVideoEchoEnabled == b.m_isVideoEchoEnabled;
    }

private:
    bool m_isNull = true;
    bool m_isVoiceEchoEnabled = false;
    bool m_isScreenSharingEchoEnabled = false;
    bool m_isVideoEchoEnabled = false;
};
