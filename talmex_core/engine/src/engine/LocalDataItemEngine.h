#pragma once

#include <QList>
#include <QObject>

class LocalDataItem;
class LocalDataItemDataType;

// Local data items: the server's record of read time stamps, and of users the
// directory synchronisation suspended.
class LocalDataItemEngine : public QObject {
public:
    explicit LocalDataItemEngine(QObject* parent) : QObject(parent) {}

    // One item per 100 ids, in list order.
    virtual void createTextMessagesReadTimestampsItems(const QList<qint64>& textMessageIds, qint64 readUtcMillis) = 0;
    // One item of that type holding the data; returns it.
    virtual LocalDataItem createLocalDataItem(const LocalDataItemDataType& dataType, const QByteArray& data) = 0;
    // limit -1 gives all.
    virtual QList<LocalDataItem> getLocalDataItemsByDataType(const LocalDataItemDataType& dataType, int limit) = 0;
    virtual void deleteLocalDataItem(qint64 localDataItemId) = 0;
};
