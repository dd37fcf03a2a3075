/*
 * Holds at most one access token per user, plus an index from token bytes back to user id, and
 * writes them as a list of nested token byte arrays. insert keeps the two containers in step and
 * takes a user's old token out of the index when it is replaced. Reading rebuilds the set through
 * insert, so the same rules hold after a round trip. Reading is all or nothing: on a malformed
 * list the output object is left untouched.
 */
#include "web_api/WebApiAccessTokens.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QDebug>

void WebApiAccessTokens::insert(const WebApiAccessToken& token)
{
    // A null token is logged and ignored, so the map never holds one.
    if (token.isNull()) {
        qCritical() << "token.isNull()";
        return;
    }
    const auto previous = m_userIdToTokenMap.constFind(token.userId());
    if (previous != m_userIdToTokenMap.cend()) {
        // Drop the replaced token from the index unless another user has
        // taken the same bytes since.
        const auto indexed = m_tokenToUserIdHash.constFind(previous->token());
        if (indexed != m_tokenToUserIdHash.cend() && indexed.value() == token.userId())
            m_tokenToUserIdHash.erase(indexed);
    }
    m_userIdToTokenMap.insert(token.userId(), token);
    // If another user already held these bytes, the index now points to this user, while that
    // user's map entry keeps the token.
    m_tokenToUserIdHash.insert(token.token(), token.userId());
}

qint64 WebApiAccessTokens::userIdByToken(const QByteArray& token) const
{
    // -1 for bytes that no user's token matches.
    return m_tokenToUserIdHash.value(token, -1);
}

QByteArray WebApiAccessTokens::toByteArray() const
{
    ArgList args;
    for (const WebApiAccessToken& token : m_userIdToTokenMap)
        args.append(token.toByteArray());
    return args.toByteArray();
}

bool WebApiAccessTokens::fromByteArray(const QByteArray& bytes, WebApiAccessTokens* tokens)
{
    ArgReader reader(bytes);
    WebApiAccessTokens result;
    while (reader.hasNext()) {
        const QByteArray tokenBytes = reader.readByteArray();
        if (reader.hasError())
            break;
        const WebApiAccessToken token = WebApiAccessToken::fromByteArray(tokenBytes);
        // An entry that decodes to a null token is skipped, not treated as a failure of the whole
        // list.
        if (!token.isNull())
            result.insert(token);
    }
    if (reader.hasError()) {
        qCritical() << "Wrong args";
        return false;
    }
    *tokens = result;
    return true;
}

WebApiAccessTokens WebApiAccessTokens::fromByteArray(const QByteArray& bytes)
{
    WebApiAccessTokens tokens;
    // The success flag is dropped, so on failure this returns an empty set.
    fromByteArray(bytes, &tokens);
    return tokens;
}

QString WebApiAccessTokens::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("WebApiAccessTokens::toString")),
                            QString());
    // Only the count is printed, never token bytes.
    builder.add(QStringLiteral("m_userIdToTokenMap.size()"), QString::number(m_userIdToTokenMap.size()));
    return builder.toString();
}
