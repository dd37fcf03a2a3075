/*
 * Parses a token service reply into two access tokens and an optional server error. A parse error
 * or a body that is not an object gives an invalid reply. A tokens object yields both tokens, and
 * each must fit a request header, or the whole reply becomes invalid. A reply without a tokens
 * object is still valid, with empty tokens. Server error codes outside a fixed set become
 * kUnknownServerErrorCode.
 */
#include "push_notification_sender_impl/PushTokensReply.h"

#include "prime/ToStringBuilder.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace push_notification_sender_impl {

namespace {

// A number, or a text holding an integer; anything else, a number beyond the
// 64-bit range included, gives 0.
qint64 pushTokenSecondsValue(const QJsonValue& value)
{
    // For a JSON number, toInteger returns the exact value when it is whole and otherwise falls
    // back to the truncated cast: 1700000000.7 gives 1700000000.
    if (value.isDouble()) {
        // 2^63 bounds the doubles that convert to qint64 without overflow.
        constexpr double kLimit = 9223372036854775808.0;
        const double seconds = value.toDouble();
        // The comparison is negated so that NaN fails it as well and gives 0.
        if (!(seconds > -kLimit && seconds < kLimit))
            return 0;
        return value.toInteger(qint64(seconds));
    }
    if (value.isString()) {
        bool ok = false;
        // " 1700000000 " is trimmed and parsed; "17e8", "1.5" or an empty text fails and gives 0.
        const qint64 seconds = value.toString().trimmed().toLongLong(&ok);
        return ok ? seconds : 0;
    }
    return 0;
}

PushAccessToken pushTokenFromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    // A missing or non-object member gives an empty token; an object without expiration_time gives
    // an expiry at 0 seconds since the epoch.
    if (object.isEmpty())
        return PushAccessToken();
    const qint64 seconds = pushTokenSecondsValue(object.value(QLatin1String("expiration_time")));
    return PushAccessToken(object.value(QLatin1String("access_token")).toString(),
                           QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

// A token goes into a request header as it is: only printable ASCII may
// stand there, or the token could end the header and add others; and it goes
// into every push, so it is no longer than a header of a push may be.
bool pushTokenFitsHeader(const PushAccessToken& token)
{
    const QString& text = token.accessToken();
    // The length is checked first, so an oversized token is refused without scanning its
    // characters.
    if (text.size() > PushTokensReply::kMaxAccessTokenLength)
        return false;
    // Only 0x20 to 0x7E pass, so a tab, CR, LF or any non-ASCII character refuses the token; an
    // empty token passes.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

quint8 pushTokenServerErrorCode(int code)
{
    // Codes 0 to 5 and kUnknownServerErrorCode are kept as they are; any other value, negative or
    // above 255 included, is logged and mapped to kUnknownServerErrorCode, so the narrowing cast
    // never truncates.
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case PushTokensReply::kUnknownServerErrorCode:
        return quint8(code);
    default:
        qCritical() << "Unhandled case:" << code;
        return PushTokensReply::kUnknownServerErrorCode;
    }
}

} // namespace

PushTokensReply PushTokensReply::fromJson(const QByteArray& body)
{
    PushTokensReply reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // The reply is still default-constructed here, so isValid is false and the caller keeps
        // the tokens it has.
        qCritical().noquote() << "Invalid json" << error.errorString();
        return reply;
    }
    if (!document.isObject()) {
        qCritical().noquote() << "Invalid json" << "(the reply is not a JSON object)";
        return reply;
    }
    const QJsonObject root = document.object();
    const QJsonObject tokens = root.value(QLatin1String("tokens")).toObject();
    if (!tokens.isEmpty()) {
        reply.m_fcmToken = pushTokenFromJson(tokens.value(QLatin1String("fcm")));
        reply.m_apnsToken = pushTokenFromJson(tokens.value(QLatin1String("apns")));
        // A fresh reply is returned instead of the partly filled one, so neither token reaches an
        // invalid result.
        if (!pushTokenFitsHeader(reply.m_fcmToken) || !pushTokenFitsHeader(reply.m_apnsToken)) {
            qCritical().noquote() << "Invalid json" << "(an access token is too long or holds characters that a header cannot carry)";
            return PushTokensReply();
        }
    }
    // Validity is set before the server_error block, so a reported server error does not make the
    // reply invalid.
    reply.m_isValid = true;
    const QJsonObject serverError = root.value(QLatin1String("server_error")).toObject();
    if (!serverError.isEmpty()) {
        // A missing or non-integer code reads as 0, and details are stored only for a nonzero
        // code.
        const quint8 code = pushTokenServerErrorCode(serverError.value(QLatin1String("code")).toInt(0));
        if (code != 0) {
            reply.m_serverErrorCode = code;
            reply.m_serverErrorDetails = serverError.value(QLatin1String("details")).toString();
        }
    }
    return reply;
}

QString PushTokensReply::toString() const
{
    ToStringBuilder builder(QStringLiteral("PushTokensReply"));
    builder.add(QStringLiteral("m_isValid"), m_isValid);
    builder.add(QStringLiteral("m_apnsToken"), m_apnsToken.toString());
    builder.add(QStringLiteral("m_fcmToken"), m_fcmToken.toString());
    builder.add(QStringLiteral("m_serverErrorCode"), m_serverErrorCode);
    builder.add(QStringLiteral("m_serverErrorDetails"), m_serverErrorDetails);
    return builder.toString();
}

} // namespace push_notification_sender_impl
