#pragma once

#include <QObject>

class QByteArray;
class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QString;

namespace push_notification_sender_impl {

class PushTokenManager;

// What the APNs and FCM clients share: their own network access manager,
// the token manager that holds their bearer tokens, the request settings, the
// payload encryption and the text forms of ids. A request is posted and
// forgotten; its reply is only logged, by the subclass.
class PushServiceClient : public QObject {
public:
    static constexpr const char* kContentType = "application/json; charset=UTF-8";

    PushServiceClient(PushTokenManager* pushTokenManager, QObject* parent);

    // Base64 of a fresh IV and the AES-256-CTR ciphertext of the object's
    // compact JSON under the key; empty when the key cannot be used.
    static QString encryptPayload(const QJsonObject& payload, const QByteArray& key);

    // Ids as decimal text, the server id as lower-case hex, the call id as a
    // UUID without braces (the nil UUID unless it has 16 bytes).
    static QString idText(qint64 id);
    static QString serverIdText(const QByteArray& serverId);
    static QString callIdText(const QByteArray& callId);

    // Sets target[member] to the encrypted inner object; false, logged, when
    // the key cannot encrypt, and the push must then be dropped rather than
    // sent without its content.
    static bool encryptPayloadInto(QJsonObject& target, const QString& member, const QJsonObject& inner,
                                   const QByteArray& key);

protected:
    // Posts the payload (indented JSON) with the JSON content type and the
    // request settings; the reply ends in onNetworkReplyFinished.
    void post(QNetworkRequest& request, const QJsonObject& body);
    virtual void onNetworkReplyFinished(QNetworkReply* reply) = 0;

    QNetworkAccessManager* m_networkAccessManager;
    PushTokenManager* m_pushTokenManager;
};

} // namespace push_notification_sender_impl
