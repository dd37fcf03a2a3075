/*
 * A nullable record with one flag. The default constructor leaves it null, and OptionRecordCodec,
 * as a friend, reads visitMembers to turn the record into bytes and text and back.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Whether the server sends push notifications to mobile clients.
class PushNotificationOptions {
public:
    // False, unlike SelfSignedSslCertificateOptions, whose header says its null record is written
    // as empty bytes.
    static constexpr bool kIsEmptyFormNull = false;

    PushNotificationOptions() = default;
    explicit PushNotificationOptions(bool isPushNotificationsEnabled);

    static const PushNotificationOptions& defaultOptions();
    static PushNotificationOptions fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    QString toString() const;

    bool isNull() const { return m_isNull; }
    bool isPushNotificationsEnabled() const { return m_isPushNotificationsEnabled; }

private:
    friend struct OptionRecordCodec;

    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        // The only visited field; m_isNull is not handed to the visitor.
        visitor.field("m_isPushNotificationsEnabled", self.m_isPushNotificationsEnabled);
    }

    bool m_isNull = true;
    bool m_isPushNotificationsEnabled = false;
};
