#include "push_notification_sender_impl/PushNetworkUtil.h"

#include "PeerRecordLimiter.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "tcp_listener/SslErrorFormatter.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

namespace push_notification_sender_impl {

bool pushReplySucceeded(const QNetworkReply& reply)
{
    if (reply.error() != QNetworkReply::NoError)
        return false;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

void applyPushRequestSettings(QNetworkRequest& request, const PushNotificationSettings& settings)
{
    // Qt would follow a redirect to another host with the request's bearer
    // token, and its refusal of one can crash its HTTP thread: redirects are
    // never followed; pushReplySucceeded() reports them as failures.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.m_trustedCaCertificates.isEmpty())
        configuration.setCaCertificates(settings.m_trustedCaCertificates);
    request.setSslConfiguration(configuration);
}

QString pushNetworkErrorName(const QNetworkReply& reply)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(reply.error()));
    return name ? QString::fromLatin1(name) : QString::number(int(reply.error()));
}

PushReplyBody readPushReplyBody(QNetworkReply& reply)
{
    PushReplyBody body;
    if (!reply.isOpen())
        return body;
    // A peer that sends its whole answer at once may finish the reply before
    // any progress check abandons it: never more than the bound is taken.
    body.m_data = reply.read(kPushReplyBodyLimit);
    body.m_leftUnread = reply.bytesAvailable();
    return body;
}

QString pushReplyBodyText(QNetworkReply& reply)
{
    const PushReplyBody body = readPushReplyBody(reply);
    QString text = PeerRecordLimiter::cut(QString::fromUtf8(body.m_data), kPushReplyQuotedLength);
    if (!body.isWhole())
        text += QStringLiteral(" (the body is over %1 bytes; %2 more bytes left unread)")
                    .arg(kPushReplyBodyLimit)
                    .arg(body.m_leftUnread);
    return text;
}

void watchPushReply(QNetworkReply* reply, int deadlineMillis)
{
    // One byte over the bound is enough to tell that the body is too large.
    reply->setReadBufferSize(kPushReplyBodyLimit + 1);
    // The reply is the timer's context: the check goes with it.
    QTimer::singleShot(deadlineMillis, reply, [reply, deadlineMillis] {
        if (!reply->isRunning())
            return;
        qWarning().noquote().nospace() << "Push request to \""
                                       << reply->request().url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment)
                                       << "\" not complete within " << deadlineMillis << " ms; abandoned.";
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError>& errors) {
        qCritical().noquote() << sslErrorsToString(errors);
    });
    // The reply stops taking bytes once its buffer is full, and then tells of
    // no more progress: what it holds is checked as well.
    const auto abandonWhenOver = [reply](qint64 received) {
        if (std::max(received, reply->bytesAvailable()) > kPushReplyBodyLimit && reply->isRunning())
            reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [abandonWhenOver](qint64 received, qint64) { abandonWhenOver(received); });
    QObject::connect(reply, &QIODevice::readyRead, reply, [abandonWhenOver] { abandonWhenOver(0); });
}

} // namespace push_notification_sender_impl
