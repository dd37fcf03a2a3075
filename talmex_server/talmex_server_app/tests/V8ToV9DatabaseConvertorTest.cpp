/*
 * Checks the conversion of an older-schema SQLite file into the current one. Each test writes a v8
 * file by raw SQL through a named Qt SQL connection and closes it. It then calls
 * V8ToV9DatabaseConvertor::tryToConvertIfNotExists on the directory and reads the result through a
 * separate short-lived connection. The cases cover absent or existing files, log lines, row
 * mapping and bad serialized data, failures, the static readers, a schema compared with a freshly
 * opened StorageImpl file, counter repair on open, and a server killed mid-conversion. Several
 * tests check that no named connection is left once the convertor is done.
 */
#include "V8ToV9DatabaseConvertor.h"

#include "ServerProcess.h"
#include "TestUtil.h"
#include "serialization/ArgList.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageType.h"
#include "user/UserProperties.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The older schema, as far as the conversion reads it.
const char* const kV8Schema[] = {
    "CREATE TABLE ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)",
    "CREATE TABLE ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER, ROOM_NAME TEXT, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT, PASSWORD_HASH TEXT, ACCOUNT_STATUS INTEGER, "
    "USER_ROLES INTEGER, PROFILE_FIELDS BLOB, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE USER_TO_ROOM_RELATION (USER_ID INTEGER, ROOM_ID INTEGER, STATE INTEGER)",
    "CREATE TABLE USER_PICTURE (USER_ID INTEGER PRIMARY KEY, USER_PICTURE_DATA BLOB, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER, ROOM_ID INTEGER, "
    "PARENT_TEXT_MESSAGE_ID INTEGER, CONTENT_TYPE INTEGER, CONTENT BLOB, PRIORITY INTEGER, METADATA BLOB, "
    "CREATED_UTC_MILLIS INTEGER, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER, ROOM_ID INTEGER, "
    "ATTACHMENT_STATE INTEGER, FILE_NAME TEXT, FILE_SIZE INTEGER, FILE_CHECKSUM BLOB, FILE_METADATA BLOB, "
    "HAS_THUMBNAIL INTEGER, LAST_MODIFIED_UTC_MILLIS INTEGER)",
    "CREATE TABLE ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER)",
    "CREATE TABLE ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER)",
    "CREATE TABLE LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER, DATA BLOB)",
    "CREATE TABLE SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)",
};

// Serializes one profile field as a qint16 key followed by a value. The value's type follows the
// QVariant: a string, a string list, or else a 64-bit integer. So profileField(6, qint64(2451545))
// holds key 6 and a qint64.
QByteArray profileField(qint16 key, const QVariant& value)
{
    ArgList field;
    field.append(key);
    if (value.typeId() == QMetaType::QString)
        field.append(value.toString());
    else if (value.typeId() == QMetaType::QStringList)
        field.append(value.toStringList());
    else
        field.append(value.toLongLong());
    return field.toByteArray();
}

// Wraps already serialized items as byte-array entries of one outer ArgList. This is the form of a
// v8 profile blob built from profileField results.
QByteArray listOf(const QList<QByteArray>& items)
{
    ArgList list;
    for (const QByteArray& item : items)
        list.append(item);
    return list.toByteArray();
}

// Owns a named Qt SQL connection to one v8 file. The name includes the path, so fixtures on
// different files do not collide. Only the name is kept, so closing and removing go through
// QSqlDatabase::database.
class V8Database {
public:
    explicit V8Database(const QString& path) : m_name(QStringLiteral("v8-fixture-") + path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Uses EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(db.open());
    }
    // Removing the connection when the fixture's scope ends is what lets the tests find
    // QSqlDatabase::connectionNames() empty later.
    ~V8Database() { QSqlDatabase::removeDatabase(m_name); }

    // An empty skipTable creates every table. Otherwise the match includes the trailing space, so
    // skipping USER would leave USER_TO_ROOM_RELATION and USER_PICTURE in place.
    void createSchema(const QString& skipTable = QString())
    {
        for (const char* sql : kV8Schema)
            if (skipTable.isEmpty() || !QString::fromLatin1(sql).startsWith(QStringLiteral("CREATE TABLE ") + skipTable + QLatin1Char(' ')))
                exec(sql, {});
    }

    // Binds values by position, in order. A failing ASSERT here only returns from exec, so the
    // calling test carries on after reporting it.
    void exec(const char* sql, const QVariantList& values)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        ASSERT_TRUE(q.prepare(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    void close() { QSqlDatabase::database(m_name).close(); }

private:
    QString m_name;
};

// Runs fn on a connection of its own to the file, removed afterwards.
void withConnection(const QString& path, const std::function<void(QSqlDatabase&)>& fn)
{
    // The connection name is fixed, so calls must not nest.
    const QString name = QStringLiteral("test-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        fn(db);
    }
    QSqlDatabase::removeDatabase(name);
}

// Collects every column of the query's current row, in column order.
QVariantList rowValues(const QSqlQuery& q)
{
    QVariantList values;
    for (int i = 0; i < q.record().count(); ++i)
        values.append(q.value(i));
    return values;
}

// The first row of a query on the converted file.
QVariantList row(const QString& path, const QString& sql)
{
    // Stays empty when the query yields no row.
    QVariantList values;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        if (q.next())
            values = rowValues(q);
    });
    return values;
}

// The convertor is given the directory. These are the two file names the tests expect it to read
// and write there.
class ConvertorTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString v8Path() const { return m_dir.filePath(QStringLiteral("talmex_server_database_v8.db")); }
    QString v9Path() const { return m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")); }
};

} // namespace

TEST_F(ConvertorTest, NothingToConvert)
{
    test_support::LogCapture log;
    V8ToV9DatabaseConvertor c;
    // A path that does not exist and a directory holding neither file both count as success, and
    // neither creates a v9 file.
    EXPECT_TRUE(c.tryToConvertIfNotExists(m_dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));
    EXPECT_FALSE(QFile::exists(v9Path()));

    // An existing v9 file wins: the v8 file is not looked at.
    QFile(v8Path()).open(QIODevice::WriteOnly);
    // Four bytes under the v9 name; the size check below shows the convertor left the file as it
    // was.
    QFile v9(v9Path());
    ASSERT_TRUE(v9.open(QIODevice::WriteOnly));
    v9.write("keep");
    v9.close();
    EXPECT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));
    EXPECT_EQ(QFileInfo(v9Path()).size(), 4);
    // None of these cases logs anything.
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(ConvertorTest, EmptyTablesAndLogLines)
{
    {
        V8Database v8(v8Path());
        v8.createSchema();
        v8.close();
    }
    test_support::LogCapture log;
    V8ToV9DatabaseConvertor c;
    ASSERT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));
    EXPECT_TRUE(QFile::exists(v9Path()));
    // Eleven, one per CREATE statement in kV8Schema, so no table beyond them is added.
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")).value(0).toInt(), 11);
    EXPECT_TRUE(log.contains(QStringLiteral("Start converting database from v8 to v9...")));
    EXPECT_TRUE(log.contains(QStringLiteral("    Converting SERVER_PROPERTY table...")));
    EXPECT_TRUE(log.contains(QStringLiteral("    Done converting USER table. (")));
    EXPECT_TRUE(log.contains(QStringLiteral("Done converting database. (")));
    // Neither the fixture nor the convertor leaves a named connection open.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST_F(ConvertorTest, RowsAreMappedToTheNewForms)
{
    {
        V8Database v8(v8Path());
        v8.createSchema();
        v8.exec("INSERT INTO ID_COUNTER VALUES (?, ?)", {1, 42});
        v8.exec("INSERT INTO ROOM VALUES (?, ?, ?, ?)", {7, 1, QStringLiteral("general"), 1000});
        // Holds two values under key 2, a two-entry list under key 11 and an integer under key 6.
        // By the checks below, the later value "Anna" wins over "Ann", only the list's first entry
        // is kept, and the integer comes out as the date of birth checked there.
        const QByteArray profile = listOf({profileField(2, QStringLiteral("Ann")), profileField(2, QStringLiteral("Anna")),
                                           profileField(11, QStringList{QStringLiteral("a@x"), QStringLiteral("b@x")}),
                                           profileField(6, qint64(2451545))});
        // By the checks below, user roles 3 give IS_ADMIN 1 and roles 2 give 0. The last-modified
        // time 2000 reappears as CREATED_UTC_MILLIS.
        v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)", {1, QStringLiteral("ann"), QStringLiteral("h"), 0, 3, profile, 2000});
        // A profile blob that does not parse is logged as invalid, and the user is still
        // converted.
        v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)", {2, QStringLiteral("bob"), QStringLiteral("h"), 0, 2, QByteArray("junk"), 3000});
        v8.exec("INSERT INTO USER_TO_ROOM_RELATION VALUES (?, ?, ?)", {1, 7, 10});
        v8.exec("INSERT INTO USER_PICTURE VALUES (?, ?, ?)", {1, QByteArray("png"), 4000});
        // Keys and values in turn, as the expectations read them. Message type 256, priority
        // Critical and an assignee list holding 2 come through, while one entry is logged as an
        // incorrect metadata type at 2.
        ArgList metadata;
        metadata.append(qint8(1));
        metadata.append(qint16(256));
        metadata.append(qint8(9));
        metadata.append(qint16(1));
        metadata.append(qint8(5));
        metadata.append(qint64(2));
        // Content type 3 comes out as markup type 3, with the content as the message text.
        v8.exec("INSERT INTO TEXT_MESSAGE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {100, 1, 7, 0, 3, QByteArray("**hi**"), 1, metadata.toByteArray(), 5000, 6000});
        // Content type 5 with metadata that does not parse ends as type 0 and markup 1, and the
        // bad metadata is logged.
        v8.exec("INSERT INTO TEXT_MESSAGE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {101, 1, 7, 100, 5, QByteArray("x"), 3, QByteArray("bad"), 5001, 6001});
        v8.exec("INSERT INTO ATTACHMENT VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {500, 100, 7, 15, QStringLiteral("a.txt"), 3, QByteArray("sum"), QByteArray("meta"), 1, 7000});
        v8.exec("INSERT INTO ATTACHMENT_UPLOAD_TASK VALUES (?, ?, ?)", {500, QStringLiteral("/p"), 2});
        v8.exec("INSERT INTO SERVER_PROPERTY VALUES (?, ?)", {3, QByteArray("data")});
        v8.close();
    }
    test_support::LogCapture log;
    V8ToV9DatabaseConvertor c;
    ASSERT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));

    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT * FROM ID_COUNTER")), (QVariantList{1, 42}));
    const QVariantList room = row(v9Path(), QStringLiteral("SELECT * FROM ROOM"));
    // The ROOM row gains a column that stays null, and the single v8 time, 1000, fills both of the
    // next two columns.
    EXPECT_TRUE(room.value(3).isNull());
    EXPECT_EQ(room.value(4).toLongLong(), 1000);
    EXPECT_EQ(room.value(5).toLongLong(), 1000);

    const QVariantList ann = row(v9Path(), QStringLiteral("SELECT IS_ADMIN, PROPERTIES, CREATED_UTC_MILLIS FROM USER WHERE USER_ID = 1"));
    EXPECT_EQ(ann.value(0).toInt(), 1);
    EXPECT_EQ(ann.value(2).toLongLong(), 2000);
    const UserProperties props = UserProperties::fromByteArray(ann.value(1).toByteArray());
    EXPECT_EQ(props.m_firstName, QStringLiteral("Anna"));
    EXPECT_EQ(props.m_emailAddresses, QStringList{QStringLiteral("a@x")});
    EXPECT_EQ(props.m_dateOfBirth, QDate(2000, 1, 1));
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT IS_ADMIN FROM USER WHERE USER_ID = 2")).value(0).toInt(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid serialized profile fields data")));

    const QVariantList message = row(v9Path(),
        QStringLiteral("SELECT TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = 100"));
    EXPECT_EQ(message.value(0).toInt(), 256);
    EXPECT_EQ(message.value(1).toInt(), 3);
    EXPECT_EQ(message.value(2).toString(), QStringLiteral("**hi**"));
    const TextMessageProperties mp = TextMessageProperties::fromByteArray(message.value(3).toByteArray());
    EXPECT_EQ(mp.m_priority, TextMessagePriority::Critical);
    EXPECT_EQ(mp.m_issueAssignees, QList<qint64>{2});
    EXPECT_TRUE(log.contains(QStringLiteral("Incorrect metadata type at 2")));

    const QVariantList latex = row(v9Path(),
        QStringLiteral("SELECT TEXT_MESSAGE_TYPE, TEXT_MARKUP_TYPE FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = 101"));
    EXPECT_EQ(latex, (QVariantList{0, 1}));
    EXPECT_TRUE(log.contains(QStringLiteral("Incorrect serialized message metadata data")));

    // As with rooms, the single v8 time 7000 fills both the created and the last-modified column.
    const QVariantList attachment = row(v9Path(), QStringLiteral("SELECT CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT"));
    EXPECT_EQ(attachment, (QVariantList{7000, 7000}));
    // Pictures get a PROPERTIES column that stays null. The upload task state and the server
    // property data are copied unchanged.
    EXPECT_TRUE(row(v9Path(), QStringLiteral("SELECT PROPERTIES FROM USER_PICTURE")).value(0).isNull());
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT STATE FROM ATTACHMENT_UPLOAD_TASK")).value(0).toInt(), 2);
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT DATA FROM SERVER_PROPERTY")).value(0).toByteArray(), QByteArray("data"));
}

TEST_F(ConvertorTest, FailuresLeaveNoNewFile)
{
    // Each case breaks one thing in an otherwise valid file.
    struct Case {
        const char* label;
        QString skipTable;
        bool duplicateName;
        bool orphanMessage;
    };
    // The cases are a table left out, two users with the same name, and a message whose user id 99
    // has no user row.
    for (const Case& k : std::vector<Case>{{"missing table", QStringLiteral("LOCAL_DATA_ITEM"), false, false},
                                           {"duplicate user name", QString(), true, false},
                                           {"message of a missing user", QString(), false, true}}) {
        // Labels any failure with the case it comes from.
        SCOPED_TRACE(k.label);
        // Each case starts from a new v8 file rather than adding to the last one.
        QFile::remove(v8Path());
        {
            V8Database v8(v8Path());
            v8.createSchema(k.skipTable);
            v8.exec("INSERT INTO ROOM VALUES (?, ?, ?, ?)", {7, 1, QStringLiteral("r"), 1});
            v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)", {1, QStringLiteral("ann"), QStringLiteral("h"), 0, 0, QByteArray(), 1});
            if (k.duplicateName)
                v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)", {2, QStringLiteral("ann"), QStringLiteral("h"), 0, 0, QByteArray(), 1});
            if (k.orphanMessage)
                v8.exec("INSERT INTO TEXT_MESSAGE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {1, 99, 7, 0, 1, QByteArray("x"), 3, QByteArray(), 1, 1});
            v8.close();
        }
        test_support::LogCapture log;
        V8ToV9DatabaseConvertor c;
        // A failed conversion returns false, leaves no v9 file, keeps the v8 file, logs the
        // failure and leaves no connection open.
        EXPECT_FALSE(c.tryToConvertIfNotExists(m_dir.path()));
        EXPECT_FALSE(QFile::exists(v9Path()));
        EXPECT_TRUE(QFile::exists(v8Path()));
        EXPECT_TRUE(log.contains(QStringLiteral("Database conversion failed:")));
        EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    }
}

TEST(ConvertorReadersTest, MetadataAndProfileEdgeCases)
{
    test_support::LogCapture log;
    {
        // Five values: the fifth is a valid key without its value.
        ArgList m;
        m.append(qint8(3));
        m.append(qint8(3));
        m.append(qint8(4));
        m.append(qint8(3));
        m.append(qint8(1));
        TextMessageType type;
        TextMessageProperties p;
        // By the checks, the values before the dangling key set issue status InProgress and issue
        // type Bug, and position 5 is logged as lacking a value.
        V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(m.toByteArray(), &type, &p);
        EXPECT_EQ(p.m_issueStatus, IssueStatus::InProgress);
        EXPECT_EQ(p.m_issueType, IssueType::Bug);
        EXPECT_TRUE(log.contains(QStringLiteral("Incorrect metadata value type at 5")));
    }
    {
        // Key 1 is followed by four bytes where the reader expects a timestamp, so the time stays
        // 0 and the failure is logged.
        ArgList props;
        props.append(qint16(1));
        props.append(QByteArray(4, 'x'));
        TextMessageProperties p;
        V8ToV9DatabaseConvertor::processSerializedTextMessageMetadataProperties(props.toByteArray(), &p);
        EXPECT_EQ(p.m_lastEditedUtcMillis, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Failed to read last edited timestamp")));
    }
    {
        // An integer under key 6 that yields no date leaves the date of birth null. The address
        // list still holds one empty string.
        const UserProperties beyond = V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(
            listOf({profileField(6, qint64(784354017365))}));
        EXPECT_TRUE(beyond.m_dateOfBirth.isNull());
        EXPECT_EQ(beyond.m_emailAddresses, QStringList{QString()});
        const UserProperties none = V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(
            listOf({profileField(6, qint64(-1))}));
        EXPECT_TRUE(none.m_dateOfBirth.isNull());
    }
}

namespace {

// Every column (name, type, not-null, default, key position) and foreign key
// of each table, in a form that compares across two files.
QStringList describeTables(const QString& path)
{
    QStringList lines;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery tables(db);
        // Sorted by name, so that two files list their tables in the same order.
        EXPECT_TRUE(tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
        QStringList tableNames;
        while (tables.next())
            tableNames.append(tables.value(0).toString());
        for (const QString& table : tableNames) {
            for (const QString& pragma : {QStringLiteral("table_info"), QStringLiteral("foreign_key_list"), QStringLiteral("index_list")}) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(QStringLiteral("PRAGMA %1(%2)").arg(pragma, table)));
                while (q.next()) {
                    QStringList fields;
                    for (const QVariant& v : rowValues(q))
                        fields.append(v.toString());
                    if (pragma == QStringLiteral("index_list"))
                        fields.removeAt(0); // the sequence number
                    lines.append(table + QLatin1Char(' ') + pragma + QLatin1Char(' ') + fields.join(QLatin1Char('|')));
                }
            }
        }
    });
    return lines;
}

} // namespace

TEST_F(ConvertorTest, ConvertedTablesEqualTheStoragesTables)
{
    {
        V8Database v8(v8Path());
        v8.createSchema();
        v8.close();
    }
    V8ToV9DatabaseConvertor c;
    ASSERT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));
    const QStringList converted = describeTables(v9Path());

    const QString storagePath = m_dir.filePath(QStringLiteral("fresh/talmex_server_database_v9.db"));
    // Constructing a StorageImpl and destroying it at once leaves its database at this path, which
    // serves as the reference schema.
    delete new storage_impl::StorageImpl(storagePath);
    QStringList fresh = describeTables(storagePath);
    // The converted file has no USER_SESSION_SNAPSHOT table, so its lines are dropped from the
    // fresh side before comparing.
    fresh.erase(std::remove_if(fresh.begin(), fresh.end(),
                               [](const QString& line) { return line.startsWith(QStringLiteral("USER_SESSION_SNAPSHOT ")); }),
                fresh.end());
    // The storage adds its own indexes on open; compare columns and keys.
    auto withoutIndexes = [](QStringList lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString& l) { return l.contains(QStringLiteral(" index_list ")); }),
                    lines.end());
        return lines;
    };
    // Equal lists mean the same table names, columns and foreign keys, in the same order.
    EXPECT_EQ(withoutIndexes(converted), withoutIndexes(fresh));

    // And the storage opens the converted file as it is.
    delete new storage_impl::StorageImpl(v9Path());
}

// An older file whose message counter lags its messages (and which has no
// counter for its users): once the storage opens the converted file, each
// counter stands one past the largest id of its table.
TEST_F(ConvertorTest, CountersLaggingTheirRowsStandPastThemOnceTheFileIsOpened)
{
    {
        V8Database v8(v8Path());
        v8.createSchema();
        v8.exec("INSERT INTO ROOM VALUES (?, ?, ?, ?)", {7, 1, QStringLiteral("r"), 1});
        for (int id = 1; id <= 3; ++id) {
            v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {id, QStringLiteral("u%1").arg(id), QStringLiteral("h"), 0, 0, QByteArray(), 1});
        }
        // Inserts messages 1 to 5 in one statement, each by user 1 in room 7.
        v8.exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                "INSERT INTO TEXT_MESSAGE SELECT x, 1, 7, 0, 1, CAST('text' AS BLOB), 3, NULL, x, x FROM n",
                {});
        // The message counter, entity type 3, stands at 2 while message ids reach 5. No counter
        // row exists for users or rooms.
        v8.exec("INSERT INTO ID_COUNTER VALUES (?, ?)", {3, 2});
        v8.close();
    }
    V8ToV9DatabaseConvertor c;
    ASSERT_TRUE(c.tryToConvertIfNotExists(m_dir.path()));
    // Capture starts after the conversion, so the counter line checked below comes from opening
    // the file.
    test_support::LogCapture log;
    delete new storage_impl::StorageImpl(v9Path());
    EXPECT_TRUE(log.contains(QStringLiteral("The id counter of the table TEXT_MESSAGE stood at 2")));
    const auto counter = [&](int entityType) {
        return row(v9Path(), QStringLiteral("SELECT NEXT_ENTITY_ID FROM ID_COUNTER WHERE ENTITY_TYPE = %1").arg(entityType))
            .value(0)
            .toLongLong();
    };
    // Each counter is one past its largest id: messages 5 + 1 = 6, users 3 + 1 = 4, rooms 7 + 1 =
    // 8.
    EXPECT_EQ(counter(3), 6);
    EXPECT_EQ(counter(1), 4);
    EXPECT_EQ(counter(2), 8);
}

TEST_F(ConvertorTest, AServerKilledDuringTheConversionConvertsEverythingAtItsNextStart)
{
    // Enough messages that the conversion is still at work when it is killed.
    constexpr int kMessages = 150000;
    {
        V8Database v8(v8Path());
        v8.createSchema();
        v8.exec("INSERT INTO ROOM VALUES (?, ?, ?, ?)", {7, 1, QStringLiteral("r"), 1});
        v8.exec("INSERT INTO USER VALUES (?, ?, ?, ?, ?, ?, ?)", {1, QStringLiteral("ann"), QStringLiteral("h"), 0, 0, QByteArray(), 1});
        v8.exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                "INSERT INTO TEXT_MESSAGE SELECT x, 1, 7, 0, 1, CAST('text' AS BLOB), 3, NULL, x, x FROM n",
                {kMessages});
        v8.close();
    }
    const QString dataHome = m_dir.filePath(QStringLiteral("xdg"));
    // The storage directory is the temporary directory itself, where the v8 file lies.
    const QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"),
                           m_dir.path()};
    // Lists the files in the directory other than the v8 file and the v9 lock file.
    const auto filesBesideV8 = [&] {
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
        names.removeAll(QStringLiteral("talmex_server_database_v8.db"));
        names.removeAll(QStringLiteral("talmex_server_database_v9.db.lock"));
        return names;
    };

    {
        talmex_server_app_test::ServerProcess killed(dataHome);
        killed.start(args);
        ASSERT_TRUE(killed.waitForOutput(QStringLiteral("Converting TEXT_MESSAGE table..."), 120000))
            << killed.output().toStdString();
        // Killed while the message table is being converted.
        killed.killHard();
        // A conversion that had finished before the kill would make the rest of the test prove
        // nothing.
        ASSERT_FALSE(killed.output().contains(QStringLiteral("Done converting database.")))
            << "the conversion ended before the kill";
    }
    // Nothing under the final name: the next start must not take a half-made file for a database.
    EXPECT_FALSE(QFile::exists(v9Path()));

    talmex_server_app_test::ServerProcess next(dataHome);
    next.start(args);
    // Allows four minutes, since this start must convert all the messages again.
    ASSERT_TRUE(next.waitForOutput(QStringLiteral("Using existing database: "), 240000)) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains(QStringLiteral("Done converting database."))) << next.output().toStdString();
    EXPECT_EQ(next.terminate(), 0);

    // Both counts match the v8 file, so the kill left no row lost or doubled.
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT COUNT(*) FROM USER")).value(0).toInt(), 1);
    EXPECT_EQ(row(v9Path(), QStringLiteral("SELECT COUNT(*) FROM TEXT_MESSAGE")).value(0).toInt(), kMessages);
    // The leftover of the killed run is gone, and the database is the only new file.
    EXPECT_EQ(filesBesideV8(), QStringList{QStringLiteral("talmex_server_database_v9.db")});
}
