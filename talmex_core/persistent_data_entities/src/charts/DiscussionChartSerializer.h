#pragma once

#include "charts/DiscussionChart.h"

#include <QByteArray>

// The byte form of a discussion chart and of its two maps.
namespace DiscussionChartSerializer {

// Empty for a null chart; else the room id, the top-level ids, and the byte
// forms of the two maps.
QByteArray toByteArray(const DiscussionChart& chart);
// Per parent: its id and its reply ids. Empty for an empty map.
QByteArray toByteArray(const DiscussionChart::RepliesByParentId& replies);
// Per message: its id and its creation time. Empty for an empty map.
QByteArray toByteArray(const DiscussionChart::CreatedUtcMillisByTextMessageId& createdUtcMillis);

// A null chart for empty bytes (silently) and on any failure.
DiscussionChart fromByteArray(const QByteArray& bytes);
// On failure false, with the map untouched.
bool fromByteArray(const QByteArray& bytes, DiscussionChart::RepliesByParentId* replies);
bool fromByteArray(const QByteArray& bytes, DiscussionChart::CreatedUtcMillisByTextMessageId* createdUtcMillis);

} // namespace DiscussionChartSerializer
