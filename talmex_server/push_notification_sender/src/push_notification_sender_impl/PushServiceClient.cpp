/*
 * Implements the part shared by the push service clients. Static helpers turn ids and JSON
 * payloads into the text forms a push carries. post sets the content type and the common request
 * settings, passes the reply and the configured timeout to watchPushReply, and routes the finished
 * reply to the subclass's onNetworkReplyFinished.
 */
#include "push_notification_sender_impl/PushServiceClient.h"

#include "aes_crypt/AesCrypt.h"
#include "push_notification_sender_impl/PushNetworkUtil.h"
#include "push_notification_sender_impl/PushTokenManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace push_notification_sender_impl {

PushServiceClient::PushServiceClient(PushTokenManager* pushTokenManager, QObject* parent)
    : QObject(parent), m_networkAccessManager(new QNetworkAccessManager(this)), m_pushTokenManager(pushTokenManager)
{
    // Each reply is deleted after its finished signal, so onNetworkReplyFinished must not keep the
    // pointer beyond its own call.
    m_networkAccessManager->setAutoDeleteReplies(true);
}

QString PushServiceClient::encryptPayload(const QJsonObject& payload, const QByteArray& key)
{
    AesCrypt crypt;
    const QByteArray encrypted = crypt.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact), key);
    // Base64 is pure ASCII, so reading it as Latin-1 loses nothing; an empty ciphertext gives an
    // empty string, which encryptPayloadInto treats as failure.
    return QString::fromLatin1(encrypted.toBase64());
}

QString PushServiceClient::idText(qint64 id)
{
    return QString::number(id);
}

QString PushServiceClient::serverIdText(const QByteArray& serverId)
{
    return QString::fromLatin1(serverId.toHex());
}

QString PushServiceClient::callIdText(const QByteArray& callId)
{
    // For example, the 5-byte id "short" gives 00000000-0000-0000-0000-000000000000, and so does
    // an empty id.
    const QUuid uuid = callId.size() == 16 ? QUuid::fromRfc4122(callId) : QUuid();
    return uuid.toString(QUuid::WithoutBraces);
}

bool PushServiceClient::encryptPayloadInto(QJsonObject& target, const QString& member, const QJsonObject& inner,
                                           const QByteArray& key)
{
    const QString encrypted = encryptPayload(inner, key);
    // Only the key's length is logged, so the key bytes themselves never reach the log.
    if (encrypted.isEmpty()) {
        qWarning().noquote() << "Push notification not sent: its encryption key of" << key.size()
                             << "bytes cannot be used.";
        return false;
    }
    target.insert(member, encrypted);
    return true;
}

void PushServiceClient::post(QNetworkRequest& request, const QJsonObject& body)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kContentType));
    applyPushRequestSettings(request, m_pushTokenManager->settings());
    QNetworkReply* reply = m_networkAccessManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    watchPushReply(reply, m_pushTokenManager->settings().m_requestTimeoutMillis);
    // The lambda captures the raw reply pointer; auto-deletion keeps it valid while the finished
    // handler runs.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onNetworkReplyFinished(reply); });
}

} // namespace push_notification_sender_impl
