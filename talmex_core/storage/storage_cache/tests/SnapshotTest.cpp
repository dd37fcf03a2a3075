#include "support/Population.h"

#include "storage_api/LocalDataItemDao.h"
#include "storage_cache_impl/DiscussionChartCache.h"
#include "storage_cache_impl/StorageCacheImpl.h"
#include "storage_cache_impl/StorageCacheUtil.h"
#include "storage_cache_impl/UnreadTextMessagesSummaryCache.h"

#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <QCryptographicHash>

using namespace storage_cache_test;
using storage_cache_impl::StorageCacheUtil;

namespace {

const char* const RestoredSizes =
    "m_unreadTextMessagesSummaryCache.size()=4, m_textMessageSummaryChecksumCache.size()=3, "
    "m_userIdsByRoomIdCache.size()=0, m_discussionChartCache.size()=3";
const char* const EmptySizes =
    "m_unreadTextMessagesSummaryCache.size()=0, m_textMessageSummaryChecksumCache.size()=0, "
    "m_userIdsByRoomIdCache.size()=0, m_discussionChartCache.size()=0";

QByteArray snapshotBytes(qint16 version, const QByteArray& payload, const QByteArray& checksum)
{
    ArgList args;
    args.append(version);
    args.append(payload);
    args.append(checksum);
    return args.toByteArray();
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

class SnapshotTest : public StorageCacheTest {
protected:
    storage_cache_impl::StorageCacheImpl& impl()
    {
        return dynamic_cast<storage_cache_impl::StorageCacheImpl&>(*m_cache);
    }

    // The population, with every derived cache of the snapshot filled.
    void createAndWarm()
    {
        createPopulation(*m_cache);
        // The population's rows carry ids of their own, past the counters:
        // the storage raises the counters as it opens, a write that would
        // drop the snapshot written before it. Raised here, before any.
        reopen();
        expectSameReads(*m_cache, *m_bare, populationReads());
    }

    QList<LocalDataItem> snapshotRows()
    {
        return m_bare->localDataItemDao()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1);
    }

    // Closes the cache, then leaves exactly these snapshot rows in the file.
    void closeWithSnapshotRows(const QList<QByteArray>& rows)
    {
        close();
        storage_impl::StorageImpl storage(m_path);
        LocalDataItemDao* items = storage.localDataItemDao();
        items->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
        // Ids first: taking an id after a snapshot row exists would drop it.
        QList<qint64> ids;
        for (qsizetype i = 0; i < rows.size(); ++i)
            ids.append(items->nextLocalDataItemId());
        for (qsizetype i = 0; i < rows.size(); ++i)
            items->insertOrReplaceLocalDataItem(LocalDataItem(ids.at(i), LocalDataItemDataType::StorageCache, rows.at(i)));
    }
};

} // namespace

TEST_F(SnapshotTest, DerivedCachesComeBackFromTheSnapshotWithoutQueries)
{
    createAndWarm();
    const std::vector<Read> reads = populationReads();
    QStringList before;
    for (const Read& r : reads)
        before.append(r.read(*m_cache));

    test_support::LogCapture log;
    reopen();
    EXPECT_TRUE(m_cache->toString().contains(RestoredSizes)) << m_cache->toString().toStdString();
    EXPECT_TRUE(snapshotRows().isEmpty());
    EXPECT_FALSE(log.contains("Can't deserialize"));

    // Written behind the cache, which answers from the restored memory.
    m_bare->textMessageDao()->markTextMessagesOfRoomAsRead(11, 2, 70000);
    m_bare->textMessageDao()->insertTextMessage(makeMessage(106, 1, 11, 101));
    for (size_t i = 0; i < reads.size(); ++i) {
        const QString& name = reads[i].name;
        if (name.startsWith("unread of") || name.startsWith("discussion chart of") || name.startsWith("pages of"))
            EXPECT_EQ(reads[i].read(*m_cache), before.at(qsizetype(i))) << name.toStdString();
    }
    // The database itself moved on.
    EXPECT_NE(fingerprint(m_cache->textMessageDao()->selectUnreadTextMessagesSummary(2)),
              fingerprint(m_bare->textMessageDao()->selectUnreadTextMessagesSummary(2)));
}

TEST_F(SnapshotTest, AWriteOutsideTheCacheBeforeTheStartDropsTheSnapshot)
{
    createAndWarm();
    close();
    {
        storage_impl::StorageImpl outside(m_path);
        outside.textMessageDao()->insertTextMessage(makeMessage(106, 1, 11, 101));
    }
    test_support::LogCapture log;
    open();
    EXPECT_TRUE(m_cache->toString().contains(EmptySizes)) << m_cache->toString().toStdString();
    EXPECT_FALSE(log.contains("Can't deserialize"));
    expectSameReads(*m_cache, *m_bare, populationReads());
}

TEST_F(SnapshotTest, ASnapshotSavedWhileRunningIsDroppedByTheNextWrite)
{
    createAndWarm();
    m_cache->saveToLocalDataItem();
    m_cache->saveToLocalDataItem();
    EXPECT_EQ(snapshotRows().size(), 1);
    m_cache->textMessageDao()->insertTextMessage(makeMessage(106, 1, 11, 101));
    EXPECT_TRUE(snapshotRows().isEmpty());
}

TEST_F(SnapshotTest, UnusableSnapshotsAreLoggedDeletedAndLeaveEveryCacheEmpty)
{
    createAndWarm();
    const QByteArray good = impl().toByteArray();
    ArgList payloadArgs;
    ASSERT_TRUE(ArgList::fromByteArray(good, &payloadArgs));
    QByteArray payload;
    ASSERT_TRUE(payloadArgs.getByteArray(1, &payload));
    QByteArray changed = payload;
    changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 1);
    ArgList twoValues;
    twoValues.append(QByteArray());
    twoValues.append(QByteArray());

    struct Case {
        const char* name;
        QList<QByteArray> rows;
        const char* logged; // nullptr: restored without a word
    };
    const std::vector<Case> cases{
        {"no row", {}, nullptr},
        {"three rows, the newest good", {QByteArray("junk"), snapshotBytes(2, payload, sha1(payload)), good}, nullptr},
        {"three rows, the newest bad", {good, good, QByteArray("junk")}, "Can't deserialize StorageCacheImpl"},
        {"version 2", {snapshotBytes(2, payload, sha1(payload))}, "Wrong serialization version: 2"},
        {"payload changed", {snapshotBytes(1, changed, sha1(payload))}, "Checksum mismatch"},
        {"payload of two values", {snapshotBytes(1, twoValues.toByteArray(), sha1(twoValues.toByteArray()))},
         "Can't deserialize StorageCacheImpl, app start may slow down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeWithSnapshotRows(c.rows);
        test_support::LogCapture log;
        open();
        const bool restored = !c.rows.isEmpty() && !c.logged;
        EXPECT_TRUE(m_cache->toString().contains(restored ? RestoredSizes : EmptySizes))
            << m_cache->toString().toStdString();
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.messages().join('\n').toStdString();
        else
            EXPECT_FALSE(log.contains("Can't deserialize"));
        EXPECT_TRUE(snapshotRows().isEmpty());
        expectSameReads(*m_cache, *m_bare, populationReads());
    }
}

TEST_F(SnapshotTest, AFailedSaveAtShutdownIsLoggedAndTheStorageStillReleased)
{
    createAndWarm();
    finishPass();
    execElsewhere(m_path, "DROP TABLE LOCAL_DATA_ITEM");
    test_support::LogCapture log;
    close();
    EXPECT_TRUE(log.contains("DataLayerException")) << log.messages().join('\n').toStdString();
    // The file was closed: a new storage opens it and finds the data.
    open();
    EXPECT_EQ(m_cache->textMessageDao()->selectTextMessageCount(), 6);
}

TEST(StorageCacheUtilTest, HashFormsRoundTripAndRefuseBrokenBytes)
{
    StorageCacheUtil::ByteArrayHash empty;
    EXPECT_TRUE(StorageCacheUtil::toByteArray(empty).isEmpty());
    StorageCacheUtil::ByteArrayHash flat{{1, "x"}};
    EXPECT_TRUE(StorageCacheUtil::fromByteArray(QByteArray(), &flat));
    EXPECT_TRUE(flat.isEmpty());

    const StorageCacheUtil::NestedByteArrayHash nested{{7, {{10, "a"}, {20, "b"}}}, {-3, {}}};
    const QByteArray bytes = StorageCacheUtil::toByteArray(nested);
    StorageCacheUtil::NestedByteArrayHash read;
    EXPECT_TRUE(StorageCacheUtil::fromByteArray(bytes, &read));
    EXPECT_EQ(read, nested);

    // A key without its value, a value of the wrong type, and bytes that are
    // no value list at all leave the caller's hash as it was.
    ArgList keyOnly;
    keyOnly.append(qint64(1));
    ArgList wrongType;
    wrongType.append(qint64(1));
    wrongType.append(QString("text"));
    for (const QByteArray& broken : {keyOnly.toByteArray(), wrongType.toByteArray(), QByteArray("\x63", 1)}) {
        test_support::LogCapture log;
        StorageCacheUtil::NestedByteArrayHash kept = nested;
        EXPECT_FALSE(StorageCacheUtil::fromByteArray(broken, &kept));
        EXPECT_EQ(kept, nested);
        EXPECT_FALSE(log.messages().isEmpty());
    }
}

TEST(DerivedCacheSnapshotFormTest, AFormWithOneUnreadableEntryIsRejectedWholeAndTheTableKept)
{
    storage_cache_impl::DiscussionChartCache charts(nullptr);
    storage_cache_impl::UnreadTextMessagesSummaryCache summaries(nullptr, nullptr);
    const DiscussionChart chart(11, FlatSet<qint64>({1}), {}, {{1, 100}});
    ArgList chartArgs;
    chartArgs.append(qint64(11));
    chartArgs.append(chart.toByteArray());
    ASSERT_TRUE(charts.fromByteArray(chartArgs.toByteArray()));
    ArgList summaryArgs;
    summaryArgs.append(UnreadTextMessagesSummary(2, {{11, FlatSet<qint64>({1})}}).toByteArray());
    ASSERT_TRUE(summaries.fromByteArray(summaryArgs.toByteArray()));
    EXPECT_EQ(charts.toByteArray(), chartArgs.toByteArray());
    EXPECT_EQ(summaries.toByteArray(), summaryArgs.toByteArray());

    ArgList emptyChart = chartArgs;
    emptyChart.append(qint64(12));
    emptyChart.append(QByteArray());
    ArgList badSummary = summaryArgs;
    badSummary.append(QByteArray("junk"));
    test_support::LogCapture log;
    EXPECT_FALSE(charts.fromByteArray(emptyChart.toByteArray()));
    EXPECT_FALSE(summaries.fromByteArray(badSummary.toByteArray()));
    EXPECT_FALSE(charts.fromByteArray(QByteArray("\x63", 1)));
    EXPECT_EQ(charts.size(), 1);
    EXPECT_EQ(summaries.size(), 1);
    EXPECT_EQ(charts.discussionChart(11), chart);
}
