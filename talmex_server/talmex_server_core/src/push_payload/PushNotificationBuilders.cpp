/*
 * Builds the records for text-message, nudge and incoming-call pushes from stored users, server
 * properties and session data, and sends nudges to a room's sessions. A message's text goes
 * through plainTextOfMarkup, which converts its markup and cuts it to
 * kTextMessagePushBodyMaxLength, then through MentionResolver. textMessagePushText pairs that body
 * with the author's name, so the per-recipient builder only copies one prepared text into each
 * record. Each builder only fills fields; sendNudgePushNotifications picks the sessions and hands
 * every record to the push sender.
 */
#include "push_payload/PushNotificationBuilders.h"

#include "MarkdownToHtml.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_helpers/MentionResolver.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_payload/HtmlToPlainText.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

namespace {

// The display name of the user, or the fallback for one that does not exist.
QString userDisplayName(Engine* engine, qint64 userId, const QString& fallback)
{
    // A null User stands for an id with no user, and then the caller's fallback is used. This lets
    // the caller decide whether a missing user reads as "Unknown User" or as an empty name.
    const User user = engine->userEngine()->getUserByUserId(userId);
    return user.isNull() ? fallback : user.displayName();
}

const QString& unknownUserName()
{
    // A function-local static: built on the first call and returned by reference after that.
    static const QString name = QStringLiteral("Unknown User");
    return name;
}

// The first maxLength code units of the message's plain text; only as much
// of the text is read, rendered and converted as they need.
QString plainTextOfMarkup(const TextMessage& textMessage, qsizetype maxLength)
{
    // Each markup type has its own conversion. A type outside these five gives a null string,
    // which textMessagePushBody then replaces with the raw text.
    switch (textMessage.textMarkupType().value()) {
    case TextMarkupType::TextHtml:
        return htmlToPlainText(textMessage.text(), true, maxLength);
    case TextMarkupType::TextMarkdown:
        return markdownToPlainText(textMessage.text(), maxLength);
    case TextMarkupType::TextPlain:
    case TextMarkupType::TextCode:
    case TextMarkupType::TextLatex:
        // These markups are shown as written and only cut. For a 300-unit text, left(256) keeps
        // units 0 to 255; a text of 256 units or fewer comes back whole.
        return textMessage.text().left(maxLength);
    default:
        return QString();
    }
}

} // namespace

QString textMessagePushBody(Engine* engine, const TextMessage& textMessage)
{
    // An empty result, such as HTML made only of tags like "<br><br>" or a Markdown rendering that
    // failed, falls back to the raw text cut to the same length. The body is then empty only when
    // the message text itself is empty.
    QString body = plainTextOfMarkup(textMessage, kTextMessagePushBodyMaxLength);
    if (body.isEmpty())
        body = textMessage.text().left(kTextMessagePushBodyMaxLength);
    // The resolver sees only the body that was already cut, so only mentions within its first 256
    // units are resolved.
    return MentionResolver(engine).resolve(body);
}

TextMessagePushText textMessagePushText(Engine* engine, const TextMessage& textMessage)
{
    // The title lookup and the body conversion both happen here, once. The overload below copies
    // the result into each record, so a caller serving many sessions can build it once and reuse
    // it.
    return {userDisplayName(engine, textMessage.userId(), unknownUserName()), textMessagePushBody(engine, textMessage)};
}

TextMessagePushNotification buildTextMessagePushNotification(
    const ClientType& clientType, Engine* engine, const QString& deviceToken, const TextMessage& textMessage,
    qint64 recipientUserId, bool isClientSignedByProductionCertificate, const QByteArray& pushNotificationEncryptionKey)
{
    // This form rebuilds the text for every recipient: one user lookup and one markup conversion
    // per call.
    return buildTextMessagePushNotification(textMessagePushText(engine, textMessage), clientType, engine, deviceToken,
                                            textMessage, recipientUserId, isClientSignedByProductionCertificate,
                                            pushNotificationEncryptionKey);
}

TextMessagePushNotification buildTextMessagePushNotification(
    const TextMessagePushText& text, const ClientType& clientType, Engine* engine, const QString& deviceToken,
    const TextMessage& textMessage, qint64 recipientUserId, bool isClientSignedByProductionCertificate,
    const QByteArray& pushNotificationEncryptionKey)
{
    TextMessagePushNotification notification;
    notification.m_clientType = clientType;
    notification.m_title = text.m_title;
    notification.m_body = text.m_body;
    notification.m_deviceToken = deviceToken;
    // Text-message records always carry a badge of 0; no unread count is worked out here.
    notification.m_badge = 0;
    // Read from the property engine on every build rather than taken from the caller.
    notification.m_serverId = engine->serverPropertyEngine()->getTalmexServerId();
    notification.m_userId = recipientUserId;
    notification.m_roomId = textMessage.roomId();
    notification.m_textMessageId = textMessage.textMessageId();
    notification.m_isClientSignedByProductionCertificate = isClientSignedByProductionCertificate;
    notification.m_encryptionKey = pushNotificationEncryptionKey;
    return notification;
}

NudgePushNotification buildNudgePushNotification(const ClientType& clientType, Engine* engine,
                                                 const QString& deviceToken, const QByteArray& serverId,
                                                 qint64 senderUserId, qint64 roomId,
                                                 bool isClientSignedByProductionCertificate,
                                                 const QByteArray& pushNotificationEncryptionKey)
{
    NudgePushNotification notification;
    notification.m_clientType = clientType;
    notification.m_title = userDisplayName(engine, senderUserId, unknownUserName());
    // The body is built from the title, so a missing sender reads "Unknown User is calling you".
    notification.m_body = notification.m_title + QStringLiteral(" is calling you");
    notification.m_deviceToken = deviceToken;
    // Unlike the other two builders, the nudge takes the server id from its caller.
    notification.m_serverId = serverId;
    // Here the user id is the sender's, whereas a text-message record holds the recipient's.
    notification.m_userId = senderUserId;
    notification.m_roomId = roomId;
    notification.m_isClientSignedByProductionCertificate = isClientSignedByProductionCertificate;
    notification.m_encryptionKey = pushNotificationEncryptionKey;
    return notification;
}

IncomingCallPushNotification buildIncomingCallPushNotification(
    const ClientType& clientType, Engine* engine, const QString& deviceToken, const QByteArray& callId, qint64 roomId,
    qint64 callerUserId, qint64 calleeUserId, bool isClientSignedByProductionCertificate,
    const QByteArray& pushNotificationEncryptionKey)
{
    IncomingCallPushNotification notification;
    notification.m_clientType = clientType;
    notification.m_callId = callId;
    notification.m_serverId = engine->serverPropertyEngine()->getTalmexServerId();
    notification.m_deviceToken = deviceToken;
    notification.m_callerUserName = userDisplayName(engine, callerUserId, QString());
    notification.m_callerUserId = callerUserId;
    notification.m_calleeUserId = calleeUserId;
    notification.m_roomId = roomId;
    notification.m_isClientSignedByProductionCertificate = isClientSignedByProductionCertificate;
    notification.m_encryptionKey = pushNotificationEncryptionKey;
    return notification;
}

void sendNudgePushNotifications(TalmexServer* server, qint64 roomId, qint64 senderUserId,
                                const FlatSet<qint64>& targetUserIds)
{
    Engine* engine = server->engine();
    // Each session of the room passes only if it has a device token, is not ending and belongs to
    // a target user. A target user with two such sessions gets two pushes.
    for (UserSession* session : server->userSessionPool()->allByRoomIds({roomId})) {
        if (session->clientDeviceToken().isEmpty() || session->isEnding() || !targetUserIds.contains(session->userId()))
            continue;
        // Read again for every session that passes the filter.
        const QByteArray serverId = engine->serverPropertyEngine()->getTalmexServerId();
        server->pushNotificationSender()->sendNudgePushNotification(buildNudgePushNotification(
            session->clientType(), engine, session->clientDeviceToken(), serverId, senderUserId, roomId,
            session->isClientSignedByProductionCertificate(), session->pushNotificationEncryptionKey()));
    }
}
