#pragma once

#include "web_api/WebApiAccessToken.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

// Every issued web API access token, at most one per user, with the index that
// finds a token's user.
class WebApiAccessTokens {
public:
    WebApiAccessTokens() = default;

    // Adds the token, replacing the user's previous one; the replaced token no
    // longer authenticates.
    void insert(const WebApiAccessToken& token);
    // The user of the token bytes, or -1.
    qint64 userIdByToken(const QByteArray& token) const;

    const QMap<qint64, WebApiAccessToken>& userIdToTokenMap() const { return m_userIdToTokenMap; }

    QByteArray toByteArray() const;
    // False, with *tokens unchanged, when the bytes are no list of byte arrays;
    // a single unreadable token is only dropped.
    static bool fromByteArray(const QByteArray& bytes, WebApiAccessTokens* tokens);
    // The set read, or the empty set.
    static WebApiAccessTokens fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    QMap<qint64, WebApiAccessToken> m_userIdToTokenMap;
    QHash<QByteArray, qint64> m_tokenToUserIdHash;
};
