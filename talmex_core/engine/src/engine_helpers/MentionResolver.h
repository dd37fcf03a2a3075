#pragma once

#include <QList>
#include <QString>

class Engine;

// Turns the mentions of a text message into plain text for people. A mention
// is an odd run of at signs followed by "user#" and a user id; it becomes the
// run (halved, so one at sign remains in front) and the user's name, or
// "unknown" and the id's digits when there is no such user. A doubled at sign
// anywhere else becomes a single one. Main thread only.
class MentionResolver {
public:
    explicit MentionResolver(Engine* engine) : m_engine(engine) {}

    // Appends to positions, when given, where each user name begins in the
    // result (UTF-16 code units), and to userIds, when given, the mentioned
    // users, then sorts userIds ascending without repeats.
    QString resolve(const QString& text, QList<int>* positions = nullptr, QList<qint64>* userIds = nullptr) const;

private:
    Engine* m_engine;
};
