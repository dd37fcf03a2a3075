/*
 * Encodes a DiscussionChart as an ArgList and decodes it with an ArgReader. The chart is written
 * as room id, then top-level ids, then each map as its own nested byte array of alternating keys
 * and values. Overloads of appendValue and readValue pick the value encoding by the map's mapped
 * type, so one template serves both maps. Decoding reads the whole input first and checks the
 * reader's error flag afterwards. It returns a null chart or false on failure.
 */
#include "charts/DiscussionChartSerializer.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

namespace DiscussionChartSerializer {

namespace {

// Reply sets are written as their sorted id list.
void appendValue(ArgList* args, const FlatSet<qint64>& ids)
{
    args->append(ids.values());
}

void appendValue(ArgList* args, qint64 value)
{
    args->append(value);
}

// The pointer argument is always null; it only selects this overload by type.
FlatSet<qint64> readValue(ArgReader& reader, FlatSet<qint64>*)
{
    return FlatSet<qint64>(reader.readInt64List());
}

qint64 readValue(ArgReader& reader, qint64*)
{
    return reader.readInt64();
}

// Both maps are written as key, value, key, value, ... in ascending key order.
template <typename Map>
QByteArray mapToByteArray(const Map& map)
{
    ArgList args;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        args.append(it.key());
        appendValue(&args, it.value());
    }
    return args.toByteArray();
}

// Builds into a local map and assigns it to the output only after an error-free read, so a failed
// read leaves the caller's map unchanged.
template <typename Map>
bool mapFromByteArray(const QByteArray& bytes, Map* map)
{
    ArgReader reader(bytes);
    Map result;
    // Keys and values alternate until the input is exhausted; each pair must be complete for the
    // reader to stay error-free.
    while (reader.hasNext()) {
        const qint64 key = reader.readInt64();
        // The null pointer cast to the mapped type steers overload resolution to the matching
        // readValue.
        result.insert(key, readValue(reader, static_cast<typename Map::mapped_type*>(nullptr)));
    }
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    *map = result;
    return true;
}

} // namespace

// For example, a chart of room 4 with top-level {3}, replies {3:{7}} and times {3:100, 7:200}
// writes 4, [3], bytes(3,[7]) and bytes(3,100,7,200).
QByteArray toByteArray(const DiscussionChart& chart)
{
    if (chart.isNull())
        return {};
    ArgList args;
    args.append(chart.roomId());
    args.append(chart.topLevelTextMessageIds().values());
    // Each map goes in as one nested byte array, so the outer reader reads it back with a single
    // readByteArray.
    args.append(toByteArray(chart.replyTextMessageIdsByParentId()));
    args.append(toByteArray(chart.createdUtcMillisByTextMessageId()));
    return args.toByteArray();
}

QByteArray toByteArray(const DiscussionChart::RepliesByParentId& replies)
{
    return mapToByteArray(replies);
}

QByteArray toByteArray(const DiscussionChart::CreatedUtcMillisByTextMessageId& createdUtcMillis)
{
    return mapToByteArray(createdUtcMillis);
}

DiscussionChart fromByteArray(const QByteArray& bytes)
{
    // Empty input is the encoding of a null chart, so it gives one without logging.
    if (bytes.isEmpty())
        return DiscussionChart();
    ArgReader reader(bytes);
    // Read errors here are not checked until all four parts are consumed.
    const qint64 roomId = reader.readInt64();
    const FlatSet<qint64> topLevelTextMessageIds(reader.readInt64List());
    DiscussionChart::RepliesByParentId replies;
    // A nested map failure has already been logged by mapFromByteArray.
    if (!fromByteArray(reader.readByteArray(), &replies))
        return DiscussionChart();
    DiscussionChart::CreatedUtcMillisByTextMessageId createdUtcMillis;
    if (!fromByteArray(reader.readByteArray(), &createdUtcMillis))
        return DiscussionChart();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return DiscussionChart();
    }
    return DiscussionChart(roomId, topLevelTextMessageIds, replies, createdUtcMillis);
}

bool fromByteArray(const QByteArray& bytes, DiscussionChart::RepliesByParentId* replies)
{
    return mapFromByteArray(bytes, replies);
}

bool fromByteArray(const QByteArray& bytes, DiscussionChart::CreatedUtcMillisByTextMessageId* createdUtcMillis)
{
    return mapFromByteArray(bytes, createdUtcMillis);
}

} // namespace DiscussionChartSerializer
