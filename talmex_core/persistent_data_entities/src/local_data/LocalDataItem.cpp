/*
 * Decodes and encodes a local data item's read-time map and prints the item; the map travels as an
 * ArgList of two parallel int64 lists, ids then times.
 */
#include "local_data/LocalDataItem.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"

#include <QDebug>

QMap<qint64, qint64> LocalDataItem::dataAsTextMessagesReadTimestamps() const
{
    QMap<qint64, qint64> result;
    if (m_dataType != LocalDataItemDataType::TextMessagesReadTimestamps) {
        qCritical() << "Wrong data type:" << m_dataType.name();
        return result;
    }
    ArgList args;
    QList<qint64> textMessageIds;
    QList<qint64> readTimestamps;
    // A decode failure, a missing list or unequal lengths give an empty map, never a partial one.
    if (!ArgList::fromByteArray(m_data, &args) || !args.getInt64List(0, &textMessageIds)
        || !args.getInt64List(1, &readTimestamps) || textMessageIds.size() != readTimestamps.size()) {
        qCritical() << "Wrong args:" << args.toString();
        return result;
    }
    // Example: ids [5, 7, 5] with times [100, 200, 300] give {5: 100, 7: 200}.
    for (qsizetype i = 0; i < textMessageIds.size(); ++i) {
        // The first time of a repeated id wins.
        if (!result.contains(textMessageIds.at(i)))
            result.insert(textMessageIds.at(i), readTimestamps.at(i));
    }
    return result;
}

void LocalDataItem::setDataAsTextMessagesReadTimestamps(const QMap<qint64, qint64>& readTimestamps)
{
    ArgList args;
    // QMap returns keys and values in the same ascending key order, so position i of both lists
    // belongs to one pair.
    args.append(readTimestamps.keys());
    args.append(readTimestamps.values());
    m_dataType = LocalDataItemDataType::TextMessagesReadTimestamps;
    m_data = args.toByteArray();
}

QString LocalDataItem::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("LocalDataItem::toString"));
    builder.add("m_dataType.name()", m_dataType.name());
    if (m_dataType == LocalDataItemDataType::TextMessagesReadTimestamps) {
        // Decoding here means a corrupt read-times item also logs a critical message each time it
        // is printed.
        const QMap<qint64, qint64> readTimestamps = dataAsTextMessagesReadTimestamps();
        builder.add("textMessageIds", readTimestamps.keys());
        builder.add("readTimestamps", readTimestamps.values());
    }
    return builder.toString();
}
