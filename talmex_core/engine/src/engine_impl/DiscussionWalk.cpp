/*
 * Implements the deepest-first reply walk with an explicit stack of levels, each remembering which
 * of its replies comes next.
 */
#include "engine_impl/DiscussionWalk.h"

#include "charts/DiscussionChart.h"

namespace engine_impl {

QList<qint64> repliesDeepestFirst(const DiscussionChart& chart, qint64 textMessageId, QSet<qint64>* reached)
{
    struct Level {
        qint64 textMessageId;
        QList<qint64> replyIds;
        qsizetype next;
    };
    QList<qint64> ordered;
    reached->insert(textMessageId);
    QList<Level> path{{textMessageId, chart.replyTextMessageIds(textMessageId).values(), 0}};
    while (!path.isEmpty()) {
        Level& level = path.last();
        // A level whose replies have all been taken is finished and is appended unless it is the
        // starting message; e.g. 1 with replies {2,3} and 2 with {4} yields [4, 2, 3].
        if (level.next == level.replyIds.size()) {
            if (path.size() > 1)
                ordered.append(level.textMessageId);
            path.removeLast();
            continue;
        }
        const qint64 replyId = level.replyIds.at(level.next++);
        if (reached->contains(replyId))
            continue;
        reached->insert(replyId);
        path.append({replyId, chart.replyTextMessageIds(replyId).values(), 0});
    }
    return ordered;
}

} // namespace engine_impl
