#pragma once

#include "PushFixture.h"

#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/PushTokenManager.h"

#include <QJsonObject>

// A token manager that holds "apns-token" and "fcm-token" from a local token
// service, and sample push records.
class PushClientFixture : public PushFixture {
protected:
    static const QByteArray kKey;      // 32 bytes: AES-256
    static const QByteArray kServerId; // as the server property holds it
    static const QByteArray kCallId;   // 16 bytes
    static const QString kDeviceToken;

    // Settings for these service peers, with the started token service.
    void startTokenManager(const PushPeer* apnsProduction, const PushPeer* apnsSandbox, const PushPeer* fcm);

    static TextMessagePushNotification textMessagePush(ClientType clientType, const QByteArray& key);
    static NudgePushNotification nudgePush(ClientType clientType, const QByteArray& key);
    static IncomingCallPushNotification callPush(ClientType clientType, const QByteArray& key,
                                                 const QString& callerUserName);

    // The JSON object that the encrypted member text holds.
    static QJsonObject decrypt(const QJsonValue& encrypted, const QByteArray& key);

    std::unique_ptr<PushPeer> m_tokenService;
    std::unique_ptr<push_notification_sender_impl::PushTokenManager> m_pushTokenManager;
};
