/*
 * Resolves mentions with one regular expression: text between matches is copied with doubled at
 * signs collapsed, and each valid mention's id is replaced by the user's name from the user
 * engine.
 */
#include "engine_helpers/MentionResolver.h"

#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "sets/FlatSet.h"
#include "user/User.h"

#include <QRegularExpression>

namespace {

QString withSingleAtSigns(QStringView text)
{
    return text.toString().replace(QStringLiteral("@@"), QStringLiteral("@"));
}

} // namespace

QString MentionResolver::resolve(const QString& text, QList<int>* positions, QList<qint64>* userIds) const
{
    // Compiled once; the greedy @+ takes the whole run of at signs, whose length the parity test
    // below reads.
    static const QRegularExpression mentionPattern(QStringLiteral("(@+)user#(\\d+)"));
    QString result;
    qsizetype readPosition = 0;
    QRegularExpressionMatchIterator matches = mentionPattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // An even run is escaped at signs followed by plain text.
        if (match.capturedLength(1) % 2 == 0)
            continue;
        bool ok = false;
        const qint64 userId = match.capturedView(2).toLongLong(&ok);
        if (!ok)
            continue;
        const User user = m_engine->userEngine()->getUserByUserId(userId);
        result += withSingleAtSigns(QStringView(text).mid(readPosition, match.capturedEnd(1) - readPosition));
        if (user.isNull()) {
            result += QStringLiteral("unknown") + match.capturedView(2);
        } else {
            // For "hi @user#5" the result is "hi @" at this point, so position 4 is recorded
            // before the name is appended.
            if (positions)
                positions->append(int(result.size()));
            if (userIds)
                userIds->append(userId);
            result += user.userName();
        }
        readPosition = match.capturedEnd(0);
    }
    result += withSingleAtSigns(QStringView(text).mid(readPosition));
    // Positions are not deduplicated: a user mentioned twice yields two positions but one id, and
    // any ids already in the caller's list are merged in.
    if (userIds)
        *userIds = FlatSet<qint64>(*userIds).values();
    return result;
}
