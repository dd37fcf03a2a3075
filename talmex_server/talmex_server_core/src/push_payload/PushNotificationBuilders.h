#pragma once

#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "sets/FlatSet.h"

class Engine;
class TalmexServer;
class TextMessage;

// The push records as the phones show them, built from the stored data: the
// names come from the users' display names ("Unknown User" for a user that
// no longer exists), the server id is read anew for every record. Main
// thread only.

// Cut before the mentions are resolved, so a resolved body may be longer.
constexpr qsizetype kTextMessagePushBodyMaxLength = 256;

// The plain text shown for a message: HTML without tags and with its
// character references decoded, Markdown rendered to HTML and treated the
// same, other markups as written; the text as written when that gives
// nothing. Cut to 256 UTF-16 code units, then its mentions resolved to user
// names. Only as much of the text is read, rendered and converted as the 256
// code units need, so a long message costs no more than a short one.
QString textMessagePushBody(Engine* engine, const TextMessage& textMessage);

// What a message's push shows, the same for every recipient: made once per
// message, however many sessions it goes to.
struct TextMessagePushText {
    QString m_title;
    QString m_body;
};

// Titled with the author's name, the body as textMessagePushBody gives it.
TextMessagePushText textMessagePushText(Engine* engine, const TextMessage& textMessage);

TextMessagePushNotification buildTextMessagePushNotification(
    const ClientType& clientType, Engine* engine, const QString& deviceToken, const TextMessage& textMessage,
    qint64 recipientUserId, bool isClientSignedByProductionCertificate,
    const QByteArray& pushNotificationEncryptionKey);
// The same with the text made beforehand.
TextMessagePushNotification buildTextMessagePushNotification(
    const TextMessagePushText& text, const ClientType& clientType, Engine* engine, const QString& deviceToken,
    const TextMessage& textMessage, qint64 recipientUserId, bool isClientSignedByProductionCertificate,
    const QByteArray& pushNotificationEncryptionKey);

// Titled with the sender's name; the body is that name and " is calling you".
NudgePushNotification buildNudgePushNotification(const ClientType& clientType, Engine* engine,
                                                 const QString& deviceToken, const QByteArray& serverId,
                                                 qint64 senderUserId, qint64 roomId,
                                                 bool isClientSignedByProductionCertificate,
                                                 const QByteArray& pushNotificationEncryptionKey);

// The caller's name is empty for a caller that no longer exists.
IncomingCallPushNotification buildIncomingCallPushNotification(
    const ClientType& clientType, Engine* engine, const QString& deviceToken, const QByteArray& callId,
    qint64 roomId, qint64 callerUserId, qint64 calleeUserId, bool isClientSignedByProductionCertificate,
    const QByteArray& pushNotificationEncryptionKey);

// A nudge push to every session with a device token of each target user who
// is a member of the room (the sender too, when targeted), ending sessions
// aside.
void sendNudgePushNotifications(TalmexServer* server, qint64 roomId, qint64 senderUserId,
                                const FlatSet<qint64>& targetUserIds);
