#pragma once

#include "push_notification_sender_impl/PushAccessToken.h"

class QByteArray;

namespace push_notification_sender_impl {

// One reply of the push token service, parsed. A body that is not a JSON
// object, or a token that a request header cannot carry (or longer than
// kMaxAccessTokenLength), gives a reply that
// is not valid: the caller keeps the tokens it has.
class PushTokensReply {
public:
    static constexpr quint8 kUnknownServerErrorCode = 100;
    // Access tokens are a few hundred characters (an OAuth token or a signed
    // JWT); a longer one is refused like one a header cannot carry.
    static constexpr qsizetype kMaxAccessTokenLength = 8192;

    static PushTokensReply fromJson(const QByteArray& body);

    bool isValid() const { return m_isValid; }

    PushAccessToken m_apnsToken;
    PushAccessToken m_fcmToken;
    quint8 m_serverErrorCode = 0;
    QString m_serverErrorDetails;

    QString toString() const;

private:
    bool m_isValid = false;
};

} // namespace push_notification_sender_impl
