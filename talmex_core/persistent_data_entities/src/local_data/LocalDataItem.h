#pragma once

#include "local_data/LocalDataItemDataType.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// A typed blob the server keeps for itself: read times of text messages, or
// the storage cache's snapshot.
class LocalDataItem {
public:
    LocalDataItem() = default;
    LocalDataItem(qint64 localDataItemId, LocalDataItemDataType dataType, const QByteArray& data)
        : m_isNull(false)
        , m_localDataItemId(localDataItemId)
        , m_dataType(dataType)
        , m_data(data)
    {
    }

    bool isNull() const { return m_isNull; }
    qint64 localDataItemId() const { return m_localDataItemId; }
    LocalDataItemDataType dataType() const { return m_dataType; }
    const QByteArray& data() const { return m_data; }

    // Text message id to read time. Logs and gives an empty map for another
    // data type or for data it cannot read.
    QMap<qint64, qint64> dataAsTextMessagesReadTimestamps() const;
    // Sets the type and the data; the null state and the id stay.
    void setDataAsTextMessagesReadTimestamps(const QMap<qint64, qint64>& readTimestamps);

    // The type and, for read times, the decoded ids and times.
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_localDataItemId = 0;
    LocalDataItemDataType m_dataType = LocalDataItemDataType::Undefined;
    QByteArray m_data;
};
