/*
 * Converts a version 8 SQLite database in the storage folder into the version 9 layout, once, and
 * only when no version 9 file exists yet. tryToConvertIfNotExists opens both files through
 * QSQLITE. It creates the version 9 tables and copies every table into a ".converting" file inside
 * one transaction. Then it commits, closes both connections, flushes the file to disk and renames
 * it to the final name. Each convert method hands convertTable a select, an insert and a row
 * mapper; the mappers turn old bit flags and serialized ArgList blobs into property objects. Any
 * SQL failure is thrown as a QSqlError, caught at the top, and the partial file is then deleted.
 */
#include "V8ToV9DatabaseConvertor.h"

#include "attachment/AttachmentProperties.h"
#include "room/UserToRoomRelationProperties.h"
#include "serialization/ArgList.h"
#include "serialization/RawBytesReader.h"
#include "text_message/DateTimeDuration.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessagePriority.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageReadTimestamps.h"
#include "text_message/TextMessageType.h"
#include "user/UserPictureProperties.h"
#include "user/UserProperties.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The version 8 file is read and never written, so after a failed conversion the next start tries
// again from the same data.
const QString kV8FileName = QStringLiteral("talmex_server_database_v8.db");
// Equals TalmexServerApp::databaseFileName for database version 9, the file the server opens once
// this conversion returns.
const QString kV9FileName = QStringLiteral("talmex_server_database_v9.db");
// The conversion writes here and renames the file to the final name only once
// it is committed and on disk, so a process that dies during the conversion
// never leaves a file under the final name.
const QString kV9PartialFileName = kV9FileName + QStringLiteral(".converting");
// What SQLite keeps beside a database file while it writes.
const QString kSqliteSideFileSuffixes[] = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
// Each connection is named after its file path (see openDatabase), so the two connections coexist
// under this one driver.
const QString kDriver = QStringLiteral("QSQLITE");

// The version 9 tables, as the storage defines them, in creation order.
const char* const kCreateTableStatements[] = {
    "CREATE TABLE IF NOT EXISTS ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)",
    "CREATE TABLE IF NOT EXISTS ROOM (ROOM_ID INTEGER PRIMARY KEY, ROOM_TYPE INTEGER NOT NULL, ROOM_NAME TEXT, "
    "PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, "
    "PASSWORD_HASH TEXT NOT NULL, ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, "
    "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
    "PROPERTIES BLOB, PRIMARY KEY (USER_ID, ROOM_ID), FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), "
    "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))",
    "CREATE TABLE IF NOT EXISTS USER_PICTURE (USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, "
    "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
    "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID))",
    "CREATE TABLE IF NOT EXISTS TEXT_MESSAGE (TEXT_MESSAGE_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, "
    "ROOM_ID INTEGER NOT NULL, PARENT_TEXT_MESSAGE_ID INTEGER NOT NULL, TEXT_MESSAGE_TYPE INTEGER NOT NULL, "
    "TEXT_MARKUP_TYPE INTEGER NOT NULL, TEXT_MESSAGE_TEXT TEXT, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
    "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), "
    "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))",
    "CREATE TABLE IF NOT EXISTS ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, "
    "ROOM_ID INTEGER NOT NULL, ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, "
    "FILE_CHECKSUM BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
    "FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), "
    "FOREIGN KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))",
    "CREATE TABLE IF NOT EXISTS ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, "
    "STATE INTEGER NOT NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID))",
    "CREATE TABLE IF NOT EXISTS ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, "
    "STATE INTEGER NOT NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID))",
    "CREATE TABLE IF NOT EXISTS LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY KEY, DATA_TYPE INTEGER NOT NULL, "
    "DATA BLOB)",
    "CREATE TABLE IF NOT EXISTS SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)",
};

// Times one table's conversion in the debug log.
class LogTableCvt {
public:
    // Logs the start and starts the clock; end() logs the elapsed milliseconds. It is only called
    // when a table finishes, so a failed table logs no end.
    explicit LogTableCvt(const QString& tableName) : m_tableName(tableName)
    {
        qDebug().noquote().nospace() << "    Converting " << m_tableName << " table...";
        m_timer.start();
    }

    void end() const
    {
        qDebug().noquote().nospace() << "    Done converting " << m_tableName << " table." << " (" << m_timer.elapsed()
                                     << " ms)";
    }

private:
    QString m_tableName;
    QElapsedTimer m_timer;
};

// Throws the query's QSqlError instead of returning a flag, so any failing statement unwinds
// straight to the catch in tryToConvertIfNotExists.
QSqlQuery exec(const QSqlDatabase& db, const char* sql)
{
    QSqlQuery query(db);
    if (!query.exec(QString::fromLatin1(sql)))
        throw query.lastError();
    return query;
}

// The path doubles as the connection name, which closeDatabases later uses to remove the
// connection. SQLite creates the file when it is missing, which is how the partial file comes into
// being.
void openDatabase(QSqlDatabase* db, const QString& path)
{
    *db = QSqlDatabase::addDatabase(kDriver, path);
    db->setDatabaseName(path);
    if (!db->open())
        throw db->lastError();
}

using RowMapper = std::function<QVariantList(const QSqlQuery&)>;

// The loop every table shares: select every older row, map it, insert it.
void convertTable(const QSqlDatabase& v8, const QSqlDatabase& v9, const char* tableName, const char* selectSql,
                  const char* insertSql, const RowMapper& mapRow)
{
    // Made before the select runs, so the logged time covers reading as well as writing.
    const LogTableCvt log(QString::fromLatin1(tableName));
    QSqlQuery select(v8);
    // The rows are read once, in order, so the driver need not keep earlier rows for backward
    // moves.
    select.setForwardOnly(true);
    if (!select.exec(QString::fromLatin1(selectSql)))
        throw select.lastError();
    QSqlQuery insert(v9);
    // Prepared once per table; each row only binds new values and executes again.
    if (!insert.prepare(QString::fromLatin1(insertSql)))
        throw insert.lastError();
    for (;;) {
        // next() returns false both at the end of the rows and on a read error. The check of
        // lastError below tells these apart, so a failed read is never taken for the end of the
        // table.
        const bool hasRow = select.next();
        if (select.lastError().isValid())
            throw select.lastError();
        if (!hasRow) {
            log.end();
            return;
        }
        // Values are bound by position, so the order of the mapper's list must match the
        // placeholders of the insert.
        const QVariantList values = mapRow(select);
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values.at(i));
        if (!insert.exec())
            throw insert.lastError();
    }
}

// Copies every column of a row as it stands.
QVariantList copyRow(const QSqlQuery& row, int columns)
{
    // Used for the tables whose version 8 and version 9 columns are the same, in the same order.
    QVariantList values;
    for (int i = 0; i < columns; ++i)
        values.append(row.value(i));
    return values;
}

// Removes the file and what SQLite may have left beside it.
void removeDatabaseFiles(const QString& path)
{
    // The results are not checked: a file that is missing, as side files usually are, is simply
    // skipped.
    QFile::remove(path);
    for (const QString& suffix : kSqliteSideFileSuffixes)
        QFile::remove(path + suffix);
}

// Flushes the file, or with a directory path the directory entries, to disk.
bool syncToDisk(const QString& path)
{
    // Opened read-only because fsync needs only a descriptor; the result is false when the path
    // cannot be opened or the flush fails.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Gives the committed conversion its final name, durably; the error's text,
// or an empty text on success.
QString publishConvertedFile(const QString& partialPath, const QString& finalPath)
{
    // The data is flushed before the rename, so the final name never points at content not yet on
    // disk. errno is read at once, from whichever of open, fsync or rename failed.
    if (!syncToDisk(partialPath)
        || ::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const int error = errno;
        return QStringLiteral("Cannot give ") + partialPath + QStringLiteral(" the name ") + finalPath
            + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
    // Flushing the folder makes the rename itself durable. Its result is ignored because the file
    // already has its final name.
    syncToDisk(QFileInfo(finalPath).absolutePath());
    return QString();
}

QVariant blobOrNull(const QByteArray& bytes)
{
    // An empty serialization is stored as SQL NULL, a null QVariant of byte-array type, rather
    // than as a zero-length blob.
    return bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(bytes);
}

// Bounds for the Julian day handed to QDate::fromJulianDay; days outside them give a null date
// instead (see userPropsFromSerializedProfileFields).
constexpr qint64 kMinJulianDay = -784350574879LL;
constexpr qint64 kMaxJulianDay = 784354017364LL;

} // namespace

// Returns true when there is nothing to do: no storage folder, no version 8 file, or an existing
// version 9 file. It returns false only when a conversion began and failed, and that ends the
// start.
bool V8ToV9DatabaseConvertor::tryToConvertIfNotExists(const QString& storageDir)
{
    const QDir dir(storageDir);
    // No storage folder means no older database; the caller creates the folder after this call.
    if (!dir.exists())
        return true;
    const QString v8Path = dir.filePath(kV8FileName);
    const QString v9Path = dir.filePath(kV9FileName);
    const QString partialPath = dir.filePath(kV9PartialFileName);
    // What a conversion ended by a kill or a power loss left behind.
    if (QFile::exists(partialPath)) {
        qWarning() << "Removing an unfinished database conversion:" << partialPath;
        removeDatabaseFiles(partialPath);
    }
    if (!QFile::exists(v8Path))
        return true;
    // An existing version 9 file wins; the version 8 file is then left untouched and unused.
    if (QFile::exists(v9Path))
        return true;

    try {
        qDebug() << "Start converting database from v8 to v9...";
        QElapsedTimer timer;
        timer.start();

        openDatabase(&m_v8Database, v8Path);
        openDatabase(&m_v9Database, partialPath);
        // With foreign keys enforced, each child row must find its parent row already inserted,
        // which fixes the order of convertTables.
        exec(m_v9Database, "PRAGMA foreign_keys = ON");
        // One transaction for every table: the file holds all of the data or, after a rollback,
        // none of it. It also spares a commit per row.
        exec(m_v9Database, "BEGIN TRANSACTION");

        createTables();
        convertTables();

        exec(m_v9Database, "COMMIT");
        // Closed before the flush and rename, so no connection still writes to the file once it
        // has its final name.
        closeDatabases();
        const QString publishError = publishConvertedFile(partialPath, v9Path);
        if (!publishError.isEmpty()) {
            qCritical() << "Database conversion failed:" << publishError;
            // The committed partial file is still dropped; the version 8 file remains, and the
            // next start converts again.
            removeDatabaseFiles(partialPath);
            return false;
        }
        qDebug("Done converting database. (%lld ms)", static_cast<long long>(timer.elapsed()));
        return true;
    } catch (const QSqlError& error) {
        qCritical() << "Database conversion failed:" << error.text();
    } catch (...) {
        // Catches any other exception too, so the cleanup below runs on every failure path.
        qCritical() << "Database conversion failed:" << "unspecified error";
    }
    // If the failure came before a connection opened, its QSqlDatabase is still a default one with
    // an empty connection name, and closeDatabases skips the removal for it.
    closeDatabases();
    removeDatabaseFiles(partialPath);
    return false;
}

void V8ToV9DatabaseConvertor::createTables()
{
    qDebug() << "  Creating tables...";
    QElapsedTimer timer;
    timer.start();
    // Runs in the array's order, which creates parent tables before the tables whose foreign keys
    // name them.
    for (const char* sql : kCreateTableStatements)
        exec(m_v9Database, sql);
    qDebug("  Done creating tables. (%lld ms)", static_cast<long long>(timer.elapsed()));
}

void V8ToV9DatabaseConvertor::convertTables()
{
    qDebug() << "  Converting tables...";
    QElapsedTimer timer;
    timer.start();
    // Parents first, as the enforced foreign keys need: ROOM and USER before relations, pictures
    // and messages; TEXT_MESSAGE before ATTACHMENT; ATTACHMENT before both task tables.
    convertIdCounterTable();
    convertRoomTable();
    convertUserTable();
    convertUserToRoomRelationTable();
    convertUserPictureTable();
    convertTextMessageTable();
    convertAttachmentTable();
    convertAttachmentDownloadTaskTable();
    convertAttachmentUploadTaskTable();
    convertLocalDataItemTable();
    convertServerPropertyTable();
    qDebug("  Done converting tables. (%lld ms)", static_cast<long long>(timer.elapsed()));
}

void V8ToV9DatabaseConvertor::convertIdCounterTable()
{
    convertTable(m_v8Database, m_v9Database, "ID_COUNTER", "SELECT ENTITY_TYPE, NEXT_ENTITY_ID FROM ID_COUNTER",
                 "INSERT INTO ID_COUNTER (ENTITY_TYPE, NEXT_ENTITY_ID) VALUES (?, ?)",
                 [](const QSqlQuery& row) { return copyRow(row, 2); });
}

void V8ToV9DatabaseConvertor::convertRoomTable()
{
    convertTable(m_v8Database, m_v9Database, "ROOM",
                 "SELECT ROOM_ID, ROOM_TYPE, ROOM_NAME, LAST_MODIFIED_UTC_MILLIS FROM ROOM",
                 "INSERT INTO ROOM (ROOM_ID, ROOM_TYPE, ROOM_NAME, PROPERTIES, CREATED_UTC_MILLIS, "
                 "LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?)",
                 [](const QSqlQuery& row) {
                     // The older ROOM row has no properties and no creation time: PROPERTIES
                     // becomes NULL and both times take the last-modified value.
                     return QVariantList{row.value(0), row.value(1), row.value(2),
                                         QVariant(QMetaType(QMetaType::QByteArray)), row.value(3), row.value(3)};
                 });
}

void V8ToV9DatabaseConvertor::convertUserTable()
{
    convertTable(m_v8Database, m_v9Database, "USER",
                 "SELECT USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, USER_ROLES, PROFILE_FIELDS, "
                 "LAST_MODIFIED_UTC_MILLIS FROM USER",
                 "INSERT INTO USER (USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, "
                 "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 [](const QSqlQuery& row) {
                     // Only bit 0 of USER_ROLES matters. For example, roles 3 gives an
                     // administrator, while roles 2 gives an ordinary user.
                     const bool isAdmin = (row.value(4).toLongLong() & 1) != 0;
                     // A blob that does not parse yields default properties and a logged warning;
                     // the row is still copied.
                     const UserProperties properties = userPropsFromSerializedProfileFields(row.value(5).toByteArray());
                     return QVariantList{row.value(0), row.value(1), row.value(2), row.value(3),
                                         QVariant(isAdmin ? 1 : 0), blobOrNull(properties.toByteArray()),
                                         row.value(6), row.value(6)};
                 });
}

void V8ToV9DatabaseConvertor::convertUserToRoomRelationTable()
{
    convertTable(m_v8Database, m_v9Database, "USER_TO_ROOM_RELATION",
                 "SELECT USER_ID, ROOM_ID, STATE FROM USER_TO_ROOM_RELATION",
                 "INSERT INTO USER_TO_ROOM_RELATION (USER_ID, ROOM_ID, PROPERTIES) VALUES (?, ?, ?)",
                 [](const QSqlQuery& row) {
                     // Each bit of STATE becomes one flag. For example, state 5 (bits 1 and 4)
                     // marks the user as moderator and the room as pinned, but not archived or
                     // muted.
                     const qint64 state = row.value(2).toLongLong();
                     UserToRoomRelationProperties properties;
                     properties.m_isModerator = (state & 1) != 0;
                     properties.m_isArchived = (state & 2) != 0;
                     properties.m_isPinned = (state & 4) != 0;
                     properties.m_isNotificationsMuted = (state & 8) != 0;
                     return QVariantList{row.value(0), row.value(1), blobOrNull(properties.toByteArray())};
                 });
}

void V8ToV9DatabaseConvertor::convertUserPictureTable()
{
    convertTable(m_v8Database, m_v9Database, "USER_PICTURE",
                 "SELECT USER_ID, USER_PICTURE_DATA, LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE",
                 "INSERT INTO USER_PICTURE (USER_ID, IMAGE_DATA, PROPERTIES, CREATED_UTC_MILLIS, "
                 "LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?)",
                 [](const QSqlQuery& row) {
                     // The older row has no picture properties, so a default UserPictureProperties
                     // is stored; times come from the last-modified value.
                     return QVariantList{row.value(0), row.value(1), blobOrNull(UserPictureProperties().toByteArray()),
                                         row.value(2), row.value(2)};
                 });
}

void V8ToV9DatabaseConvertor::convertTextMessageTable()
{
    convertTable(
        m_v8Database, m_v9Database, "TEXT_MESSAGE",
        "SELECT TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, CONTENT_TYPE, CONTENT, PRIORITY, METADATA, "
        "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE",
        "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
        "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [](const QSqlQuery& row) {
            TextMarkupType markup = TextMarkupType::TextPlain;
            // CONTENT_TYPE 2, 3 and 4 map to HTML, Markdown and code. Any other value, including a
            // NULL column, which toLongLong reads as 0, stays plain text.
            switch (row.value(4).toLongLong()) {
            case 2:
                markup = TextMarkupType::TextHtml;
                break;
            case 3:
                markup = TextMarkupType::TextMarkdown;
                break;
            case 4:
                markup = TextMarkupType::TextCode;
                break;
            default:
                break;
            }
            const QVariant content = row.value(5);
            // A NULL content stays a NULL text; otherwise the stored bytes are decoded as UTF-8.
            const QVariant text = content.isNull() ? QVariant(QMetaType(QMetaType::QString))
                                                   : QVariant(QString::fromUtf8(content.toByteArray()));

            TextMessageType type = TextMessageType::Regular;
            TextMessageProperties properties;
            const TextMessagePriority priority = TextMessagePriority::fromInt(row.value(6).toInt());
            // Only a priority other than Normal is stored in the properties.
            if (!(priority == TextMessagePriority::Normal))
                properties.m_priority = priority;
            // The metadata may replace the Regular type and fill further properties, and it runs
            // after the priority is set.
            processSerializedTextMessageMetadata(row.value(7).toByteArray(), &type, &properties);

            return QVariantList{row.value(0),
                                row.value(1),
                                row.value(2),
                                row.value(3),
                                QVariant(int(type.value())),
                                QVariant(int(markup.value())),
                                text,
                                blobOrNull(properties.toByteArray()),
                                row.value(8),
                                row.value(9)};
        });
}

void V8ToV9DatabaseConvertor::convertAttachmentTable()
{
    convertTable(m_v8Database, m_v9Database, "ATTACHMENT",
                 "SELECT ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, FILE_SIZE, FILE_CHECKSUM, "
                 "FILE_METADATA, HAS_THUMBNAIL, LAST_MODIFIED_UTC_MILLIS FROM ATTACHMENT",
                 "INSERT INTO ATTACHMENT (ATTACHMENT_ID, TEXT_MESSAGE_ID, ROOM_ID, ATTACHMENT_STATE, FILE_NAME, "
                 "FILE_SIZE, FILE_CHECKSUM, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 [](const QSqlQuery& row) {
                     AttachmentProperties properties;
                     // Any non-zero HAS_THUMBNAIL value counts as having a thumbnail.
                     properties.m_hasThumbnail = row.value(8).toLongLong() != 0;
                     return QVariantList{row.value(0), row.value(1), row.value(2), row.value(3), row.value(4),
                                         row.value(5), row.value(6), blobOrNull(properties.toByteArray()),
                                         row.value(9), row.value(9)};
                 });
}

void V8ToV9DatabaseConvertor::convertAttachmentDownloadTaskTable()
{
    convertTable(m_v8Database, m_v9Database, "ATTACHMENT_DOWNLOAD_TASK",
                 "SELECT ATTACHMENT_ID, FILE_PATH_NAME, STATE FROM ATTACHMENT_DOWNLOAD_TASK",
                 "INSERT INTO ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID, FILE_PATH_NAME, STATE) VALUES (?, ?, ?)",
                 [](const QSqlQuery& row) { return copyRow(row, 3); });
}

void V8ToV9DatabaseConvertor::convertAttachmentUploadTaskTable()
{
    convertTable(m_v8Database, m_v9Database, "ATTACHMENT_UPLOAD_TASK",
                 "SELECT ATTACHMENT_ID, FILE_PATH_NAME, STATE FROM ATTACHMENT_UPLOAD_TASK",
                 "INSERT INTO ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID, FILE_PATH_NAME, STATE) VALUES (?, ?, ?)",
                 [](const QSqlQuery& row) { return copyRow(row, 3); });
}

void V8ToV9DatabaseConvertor::convertLocalDataItemTable()
{
    convertTable(m_v8Database, m_v9Database, "LOCAL_DATA_ITEM",
                 "SELECT LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA FROM LOCAL_DATA_ITEM",
                 "INSERT INTO LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA) VALUES (?, ?, ?)",
                 [](const QSqlQuery& row) { return copyRow(row, 3); });
}

void V8ToV9DatabaseConvertor::convertServerPropertyTable()
{
    convertTable(m_v8Database, m_v9Database, "SERVER_PROPERTY", "SELECT TYPE, DATA FROM SERVER_PROPERTY",
                 "INSERT INTO SERVER_PROPERTY (TYPE, DATA) VALUES (?, ?)",
                 [](const QSqlQuery& row) { return copyRow(row, 2); });
}

void V8ToV9DatabaseConvertor::closeDatabases()
{
    for (QSqlDatabase* db : {&m_v8Database, &m_v9Database}) {
        // The name is taken before the handle is reset; the handle is reset before removeDatabase,
        // because Qt expects no QSqlDatabase to refer to a connection that it removes.
        const QString name = db->connectionName();
        db->close();
        *db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
    }
}

// The metadata is an ArgList of pairs: an int8 key from 1 to 6, then its value. For example, key 1
// followed by the int16 value 3 sets the type from TextMessageType::fromInt(3).
void V8ToV9DatabaseConvertor::processSerializedTextMessageMetadata(const QByteArray& serialized, TextMessageType* type,
                                                                   TextMessageProperties* properties)
{
    ArgList list;
    if (!ArgList::fromByteArray(serialized, &list)) {
        qWarning() << "Incorrect serialized message metadata data";
        return;
    }
    for (qint64 k = 0; k < list.size(); k += 2) {
        qint8 key = 0;
        // A key of the wrong type or out of range skips its whole pair, since the loop steps by
        // two.
        if (!list.getInt8(k, &key) || key < 1 || key > 6) {
            qWarning() << "Incorrect metadata type at" << k;
            continue;
        }
        const qint64 v = k + 1;
        bool ok = false;
        switch (key) {
        case 1: {
            qint16 value = 0;
            if ((ok = list.getInt16(v, &value)))
                *type = TextMessageType::fromInt(value);
            break;
        }
        case 2: {
            QByteArray value;
            if ((ok = list.getByteArray(v, &value))) {
                const DateTimeDuration duration = DateTimeDuration::fromByteArray(value);
                if (!duration.isNull())
                    properties->m_dateTimeDuration = duration;
            }
            break;
        }
        case 3: {
            qint8 value = 0;
            if ((ok = list.getInt8(v, &value)))
                properties->m_issueStatus = IssueStatus::fromInt(value);
            break;
        }
        case 4: {
            qint8 value = 0;
            if ((ok = list.getInt8(v, &value)))
                properties->m_issueType = IssueType::fromInt(value);
            break;
        }
        case 5: {
            qint64 value = 0;
            if ((ok = list.getInt64(v, &value)))
                properties->m_issueAssignees = QList<qint64>{value};
            break;
        }
        case 6: {
            QByteArray value;
            if ((ok = list.getByteArray(v, &value)))
                processSerializedTextMessageMetadataProperties(value, properties);
            break;
        }
        }
        // A value of the wrong type is logged; its key changes nothing, and the next pair is read.
        if (!ok)
            qWarning() << "Incorrect metadata value type at" << v;
    }
}

// A nested ArgList of pairs: an int16 key from 1 to 3, then a byte-array value. Key 1 holds the
// raw last-edited time and key 2 the read timestamps.
void V8ToV9DatabaseConvertor::processSerializedTextMessageMetadataProperties(const QByteArray& serialized,
                                                                             TextMessageProperties* properties)
{
    ArgList list;
    if (!ArgList::fromByteArray(serialized, &list)) {
        qWarning() << "Incorrect metadata properties data";
        return;
    }
    for (qint64 k = 0; k < list.size(); k += 2) {
        qint16 key = 0;
        if (!list.getInt16(k, &key) || key < 1 || key > 3) {
            qWarning() << "Incorrect property key type at" << k;
            continue;
        }
        QByteArray value;
        // A value that is not a byte array skips the pair with a warning.
        if (!list.getByteArray(k + 1, &value)) {
            qWarning() << "Incorrect property data type at" << k;
            continue;
        }
        if (key == 1) {
            RawBytesReader reader(&value);
            qint64 lastEdited = 0;
            // The first eight bytes of the value are read as a qint64 in milliseconds; a value too
            // short for that leaves the time unset.
            if (reader.read(&lastEdited))
                properties->m_lastEditedUtcMillis = lastEdited;
            else
                qWarning() << "Failed to read last edited timestamp";
        } else if (key == 2) {
            const TextMessageReadTimestamps timestamps = TextMessageReadTimestamps::fromByteArray(value);
            // Empty read timestamps are not stored, which leaves the property at its default.
            if (!timestamps.isEmpty())
                properties->m_textMessageReadTimestamps = timestamps;
        }
    }
}

// The outer ArgList holds byte arrays, and each parses into an inner ArgList of an int16 key and
// one value. A field that fails at any step is logged and skipped, and the other fields still
// count.
UserProperties V8ToV9DatabaseConvertor::userPropsFromSerializedProfileFields(const QByteArray& serialized)
{
    ArgList outer;
    if (!ArgList::fromByteArray(serialized, &outer)) {
        qWarning() << "Invalid serialized profile fields data";
        return UserProperties();
    }

    // Keys 1 to 13: eight texts, the Julian day of birth, four text lists.
    QString texts[14];
    // -1 marks that no date of birth was read.
    qint64 dayOfBirth = -1;
    // The arrays are indexed by the key itself, so they have 14 slots for keys 1 to 13, and slot 0
    // stays unused. A key seen twice keeps its later value.
    QStringList lists[14];

    for (qint64 i = 0; i < outer.size(); ++i) {
        QByteArray fieldBytes;
        if (!outer.getByteArray(i, &fieldBytes)) {
            qWarning() << "Serialized profile field at" << i << "has incorrect type";
            continue;
        }
        ArgList field;
        if (!ArgList::fromByteArray(fieldBytes, &field)) {
            qWarning() << "Failed to deserialize profile field at" << i;
            continue;
        }
        qint16 key = 0;
        if (!field.getInt16(0, &key) || key < 1 || key > 13) {
            qWarning() << "Invalid type of profile field at" << i;
            continue;
        }
        bool ok;
        // Key 6 reads an int64 Julian day, keys 10 to 13 read string lists, and the other keys
        // read strings.
        if (key == 6)
            ok = field.getInt64(1, &dayOfBirth);
        else if (key >= 10)
            ok = field.getStringList(1, &lists[key]);
        else
            ok = field.getString(1, &texts[key]);
        if (!ok)
            qWarning() << "Invalid value of profile field at" << i;
    }

    UserProperties properties;
    properties.m_title = texts[1];
    properties.m_firstName = texts[2];
    properties.m_middleName = texts[3];
    properties.m_lastName = texts[4];
    properties.m_nickname = texts[5];
    // A missing day (-1) or one outside the Julian-day bounds gives a null QDate instead of
    // calling fromJulianDay.
    properties.m_dateOfBirth = (dayOfBirth == -1 || dayOfBirth < kMinJulianDay || dayOfBirth > kMaxJulianDay)
                                   ? QDate()
                                   : QDate::fromJulianDay(dayOfBirth);
    properties.m_jobTitle = texts[7];
    properties.m_jobDepartment = texts[8];
    properties.m_jobDescription = texts[9];
    properties.m_phoneNumbers = lists[10];
    // Only the first address of the list is kept; an empty list gives an empty string through
    // QList::value.
    properties.setEmailAddress(lists[11].value(0));
    properties.m_socialProfileUrls = lists[12];
    properties.m_postalAddresses = lists[13];
    return properties;
}
