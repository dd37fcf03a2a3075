#pragma once

#include "PushPeer.h"
#include "push_notification_sender/PushNotificationSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class Engine;
class TextMessage;

// An engine on a real SQLite storage in a temporary directory, a clock the
// test moves, and settings that lead every service to a local peer (or to a
// closed local port when the test starts none), so no test leaves the machine.
class PushFixture : public ::testing::Test {
public:
    static constexpr qint64 kStartUtcMillis = 1700000000000;

protected:
    void SetUp() override;
    void TearDown() override;

    PushNotificationSettings settings(const PushPeer* apnsProduction, const PushPeer* apnsSandbox,
                                      const PushPeer* fcm, const PushPeer* tokenService);
    void setPushNotificationsEnabled(bool enabled);

    void addUser(qint64 userId);
    void addRoom(qint64 roomId, const QList<qint64>& memberIds);
    TextMessage addTextMessage(qint64 textMessageId, qint64 authorId, qint64 roomId);

    // A token-service reply with both tokens expiring at the given seconds.
    static QByteArray tokensReply(const QString& apnsToken, qint64 apnsExpiry, const QString& fcmToken,
                                  qint64 fcmExpiry);

    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
    std::shared_ptr<qint64> m_nowUtcMillis = std::make_shared<qint64>(kStartUtcMillis);
};
