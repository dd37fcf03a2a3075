/*
 * Implements the token's renewal test and a log form that hides the credential. The expiry is
 * stored in UTC, so the difference from epoch milliseconds does not depend on the zone it was
 * given in.
 */
#include "push_notification_sender_impl/PushAccessToken.h"

#include "prime/ToStringBuilder.h"

namespace push_notification_sender_impl {

PushAccessToken::PushAccessToken(const QString& accessToken, const QDateTime& expirationTime)
    : m_isNull(false), m_accessToken(accessToken), m_expirationTime(expirationTime.toUTC())
{
}

bool PushAccessToken::needsRenewal(qint64 nowUtcMillis, qint64 marginMillis) const
{
    // A null token short-circuits the check; otherwise, with expiry at 100000, now 40000 and
    // margin 60000, the 60000 left is not below the margin, but at now 40001 it is.
    return m_isNull || m_expirationTime.toMSecsSinceEpoch() - nowUtcMillis < marginMillis;
}

QString PushAccessToken::toString() const
{
    ToStringBuilder builder(QStringLiteral("PushAccessToken"));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    // The token itself is a credential: only its length goes to the log.
    builder.add(QStringLiteral("m_accessToken"), QStringLiteral("(%1 characters)").arg(m_accessToken.size()));
    builder.add(QStringLiteral("m_expirationTime"), m_expirationTime.toString(Qt::ISODate));
    return builder.toString();
}

} // namespace push_notification_sender_impl
