#pragma once

#include <QByteArray>
#include <QString>

class PushNotificationSettings;
class QNetworkReply;
class QNetworkRequest;

namespace push_notification_sender_impl {

// The settings of every request to a push service or to the token service:
// the peer's certificate is always verified, against the trusted roots of the
// settings when they name any, and no redirect is followed (a push service
// never redirects, and a redirect would carry the bearer token elsewhere).
// The request's deadline (the settings' time-out) is set by watchPushReply.
void applyPushRequestSettings(QNetworkRequest& request, const PushNotificationSettings& settings);

// The request reached its service and was answered with a 2xx status; a
// redirect the request did not follow counts as a failure.
bool pushReplySucceeded(const QNetworkReply& reply);

// Qt's enumerator name of the reply's error, e.g. "ContentNotFoundError".
QString pushNetworkErrorName(const QNetworkReply& reply);

// The answers of the push services and of the token service are a few
// hundred bytes; one that grows beyond this is abandoned rather than held.
constexpr qint64 kPushReplyBodyLimit = 64 * 1024;
// How much of a refusal's body a failure record quotes.
constexpr qsizetype kPushReplyQuotedLength = 1024;

// The first kPushReplyBodyLimit bytes of what the peer answered, and how many
// bytes beyond them the reply still held: a body with any left is over the
// bound and is not to be read.
struct PushReplyBody {
    QByteArray m_data;
    qint64 m_leftUnread = 0;

    bool isWhole() const { return m_leftUnread == 0; }
};
PushReplyBody readPushReplyBody(QNetworkReply& reply);

// What the peer answered, as text for a failure record: its first
// kPushReplyQuotedLength characters, with its length when it was cut and what
// was left unread when it was over kPushReplyBodyLimit; empty when the reply
// was abandoned (its time-out) and holds nothing to read.
QString pushReplyBodyText(QNetworkReply& reply);

// Makes the reply log its certificate errors at critical level (they are never
// ignored, so the reply then fails and its own error is logged as well), and
// abandons it when its body outgrows kPushReplyBodyLimit or when it is not
// complete within deadlineMillis of being sent, however steadily its peer
// drips bytes: open requests cannot pile up behind a slow peer. The reply
// takes no more than the bound from its connection while it waits, so a fast
// peer's body does not pile up either before the reply is abandoned.
void watchPushReply(QNetworkReply* reply, int deadlineMillis);

} // namespace push_notification_sender_impl
