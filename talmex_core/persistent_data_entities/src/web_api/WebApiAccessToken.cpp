/*
 * Reads and writes an access token as three values in order: user id, expiry time in UTC
 * milliseconds, and token bytes. fromByteArray logs and returns the null token when the reader
 * reports an error.
 */
#include "web_api/WebApiAccessToken.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

WebApiAccessToken::WebApiAccessToken(qint64 userId, qint64 expireUtcInMillis, const QByteArray& token)
    : m_isNull(false), m_userId(userId), m_expireUtcInMillis(expireUtcInMillis), m_token(token)
{
}

WebApiAccessToken WebApiAccessToken::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    const qint64 userId = reader.readInt64();
    const qint64 expireUtcInMillis = reader.readInt64();
    const QByteArray token = reader.readByteArray();
    // One check covers all three reads. Bytes left after the token are not checked.
    if (reader.hasError()) {
        qCritical() << "Wrong args";
        return WebApiAccessToken();
    }
    return WebApiAccessToken(userId, expireUtcInMillis, token);
}

QByteArray WebApiAccessToken::toByteArray() const
{
    // A null token gives empty bytes rather than three default values.
    if (m_isNull)
        return {};
    ArgList args;
    args.append(m_userId);
    args.append(m_expireUtcInMillis);
    args.append(m_token);
    return args.toByteArray();
}
