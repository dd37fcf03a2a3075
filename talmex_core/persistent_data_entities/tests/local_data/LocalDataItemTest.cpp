/*
 * Tests LocalDataItem, mainly its TextMessagesReadTimestamps form. That form stores a map from
 * text message id to read time as an ArgList of two qint64 lists, ids first and times second. The
 * tests fix the byte form, then feed damaged or mismatched data through a case table and a
 * truncation sweep. Each of these must give the expected map, with any log line checked.
 */
#include "local_data/LocalDataItem.h"
#include "serialization/ArgList.h"
#include "support/Bytes.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {
// Wraps raw bytes as a read-timestamps item, so decoding can be fed any bytes at all.
LocalDataItem readTimesItem(const QByteArray& data)
{
    return LocalDataItem(1, LocalDataItemDataType::TextMessagesReadTimestamps, data);
}

// Writes the two-list form directly, so a case can give lists of unequal length.
QByteArray twoLists(const QList<qint64>& ids, const QList<qint64>& times)
{
    ArgList args;
    args.append(ids);
    args.append(times);
    return args.toByteArray();
}
} // namespace

TEST(LocalDataItemTest, NullItem)
{
    const LocalDataItem item;
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(item.localDataItemId(), 0);
    EXPECT_EQ(item.dataType(), LocalDataItemDataType::Undefined);
    EXPECT_TRUE(item.data().isEmpty());
    EXPECT_EQ(item.toString(), QString("LocalDataItem[m_dataType.name()=Undefined]"));
}

TEST(LocalDataItemTest, ReadTimestampsByteForm)
{
    const QMap<qint64, qint64> map{{10, 1000}, {11, 2000}};
    LocalDataItem item(5, LocalDataItemDataType::StorageCache, "x");
    // Setting the data also switches the type away from StorageCache and keeps id 5.
    item.setDataAsTextMessagesReadTimestamps(map);
    EXPECT_EQ(item.dataType(), LocalDataItemDataType::TextMessagesReadTimestamps);
    EXPECT_EQ(item.localDataItemId(), 5);
    EXPECT_EQ(item.data(), hexBytes("12 02 00 00 00 0A 00 00 00 00 00 00 00 0B 00 00 00 00 00 00 00 "
                                    "12 02 00 00 00 E8 03 00 00 00 00 00 00 D0 07 00 00 00 00 00 00"));
    EXPECT_EQ(item.dataAsTextMessagesReadTimestamps(), map);
    EXPECT_EQ(item.toString(), QString("LocalDataItem[m_dataType.name()=TextMessagesReadTimestamps, "
                                       "textMessageIds={10,11}, readTimestamps={1000,2000}]"));

    LocalDataItem empty;
    empty.setDataAsTextMessagesReadTimestamps({});
    // An empty map still writes two empty lists, and the item stays null even though its type and
    // data changed.
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.dataType(), LocalDataItemDataType::TextMessagesReadTimestamps);
    EXPECT_EQ(empty.data(), hexBytes("12 00 00 00 00 12 00 00 00 00"));
}

TEST(LocalDataItemTest, DecodingTable)
{
    ArgList int32First;
    int32First.append(qint32(1));
    int32First.append(QList<qint64>{1});
    struct Case {
        const char* what;
        LocalDataItem item;
        QMap<qint64, qint64> expected;
        QString log;
    };
    // Each case must either log exactly one line starting with the given text, or log nothing when
    // that text is empty. Only the repeated-id and trailing-value cases decode to a non-empty map.
    const Case cases[] = {
        {"wrong type", LocalDataItem(1, LocalDataItemDataType::StorageCache, {}), {},
         "Wrong data type: \"StorageCache\""},
        {"3 ids and 2 times", readTimesItem(twoLists({1, 2, 3}, {4, 5})), {}, "Wrong args:"},
        {"no ArgList", readTimesItem(hexBytes("12 05")), {}, "Wrong args: \"ArgList[]\""},
        {"Int32 first", readTimesItem(int32First.toByteArray()), {}, "Wrong args:"},
        {"repeated id: first time wins", readTimesItem(twoLists({5, 5}, {100, 200})), {{5, 100}}, {}},
        {"values after two ignored", readTimesItem(twoLists({1}, {2}) + hexBytes("01 01")), {{1, 2}}, {}},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        EXPECT_EQ(c.item.dataAsTextMessagesReadTimestamps(), c.expected) << c.what;
        if (c.log.isEmpty()) {
            EXPECT_TRUE(log.messages().isEmpty()) << c.what;
        } else {
            ASSERT_EQ(log.messages().size(), 1) << c.what;
            EXPECT_TRUE(log.messages().first().startsWith(c.log)) << c.what << log.messages().first().toStdString();
        }
    }
}

TEST(LocalDataItemTest, TruncationSweep)
{
    const QMap<qint64, qint64> map{{10, 1000}, {11, 2000}};
    LocalDataItem item;
    item.setDataAsTextMessagesReadTimestamps(map);
    test_support::LogCapture log;
    // Every strict prefix of a valid form yields an empty map; the log is captured but not
    // checked.
    forEachStrictPrefix(item.data(), [](const QByteArray& prefix) {
        EXPECT_TRUE(readTimesItem(prefix).dataAsTextMessagesReadTimestamps().isEmpty()) << prefix.size();
    });
}
