#pragma once

#include <QList>
#include <QSet>

class DiscussionChart;

namespace engine_impl {

// Every reply under the message at any depth, each before its parent and
// siblings in ascending order: the order in which deleting each message's
// replies before the message itself meets them. Walked without recursion, so
// the depth of a discussion costs no stack. An id already in *reached is not
// followed again (a parent loop stored by older code ends there); every id
// met is added to it.
QList<qint64> repliesDeepestFirst(const DiscussionChart& chart, qint64 textMessageId, QSet<qint64>* reached);

} // namespace engine_impl
