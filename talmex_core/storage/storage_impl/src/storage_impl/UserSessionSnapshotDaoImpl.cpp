/*
 * A data access object for session snapshots in USER_SESSION_SNAPSHOT. The binary session id is
 * turned into hexadecimal bytes on every write and on every delete by id, so both bind the same
 * blob value and the match succeeds. Reads go the other way: the hex is parsed back into the
 * binary id. A row whose key can't be parsed still becomes a snapshot, with an empty id, and is
 * logged rather than dropped. Inserts are plain INSERTs, so storing an id twice fails instead of
 * replacing.
 */
#include "storage_impl/UserSessionSnapshotDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "misc/ByteArrayUtil.h"
#include "session/UserSessionSnapshot.h"

#include <QDebug>

namespace storage_impl {

namespace {

struct UserSessionSnapshotRow {
    // The key is bound as hexadecimal bytes, so it is a BLOB in the file;
    // every look-up binds it the same way.
    using Columns = std::tuple<QByteArray, qint64, QByteArray, qint64>;

    static Columns toColumns(const UserSessionSnapshot& s)
    {
        // toHex yields lower-case hexadecimal, such as 32 bytes of 0xAB giving 64 characters of
        // "ab".
        return {s.userSessionId().toHex(), s.userId(), s.properties().toByteArray(),
                s.lastAccessedByClientUtcMillis()};
    }

    static UserSessionSnapshot fromColumns(const Columns& c)
    {
        QByteArray userSessionId;
        // On a failed parse, the id is cleared rather than kept in part. The tests show the key
        // 'zz' giving an empty id and a "Cannot parse userSessionIdHex:" log line.
        if (!ByteArrayUtil::fromHex(std::get<0>(c), &userSessionId)) {
            qCritical() << "Cannot parse userSessionIdHex:" << QString::fromUtf8(std::get<0>(c));
            userSessionId.clear();
        }
        return UserSessionSnapshot(userSessionId, std::get<1>(c),
                                   UserSessionSnapshotProperties::fromByteArray(std::get<2>(c)), std::get<3>(c));
    }
};

} // namespace

UserSessionSnapshotDaoImpl::UserSessionSnapshotDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS USER_SESSION_SNAPSHOT (USER_SESSION_ID TEXT PRIMARY KEY, USER_ID INTEGER NOT NULL, "
        "PROPERTIES BLOB NOT NULL, LAST_ACCESSED_BY_CLIENT_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) "
        "REFERENCES USER (USER_ID))"));
}

QList<UserSessionSnapshot> UserSessionSnapshotDaoImpl::selectAllUserSessionSnapshots()
{
    return m_context->selectEntities<UserSessionSnapshotRow>(QStringLiteral("SELECT * FROM USER_SESSION_SNAPSHOT"));
}

void UserSessionSnapshotDaoImpl::insertUserSessionSnapshot(const UserSessionSnapshot& snapshot)
{
    // A plain INSERT, so a second snapshot with the same session id breaks the primary key. The
    // tests show this as a DataLayerException.
    m_context->writeRow(QStringLiteral("INSERT INTO USER_SESSION_SNAPSHOT (USER_SESSION_ID, USER_ID, PROPERTIES, "
                                       "LAST_ACCESSED_BY_CLIENT_UTC_MILLIS) VALUES (?, ?, ?, ?)"),
                        UserSessionSnapshotRow::toColumns(snapshot));
}

void UserSessionSnapshotDaoImpl::deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId)
{
    // The id is hex-encoded as on insert, so the blob compares equal. An id that was never stored
    // deletes nothing and raises no error.
    m_context->write(QStringLiteral("DELETE FROM USER_SESSION_SNAPSHOT WHERE USER_SESSION_ID = ?"),
                     userSessionId.toHex());
}

void UserSessionSnapshotDaoImpl::deleteAllUserSessionSnapshots()
{
    // Clears every snapshot at once.
    m_context->write(QStringLiteral("DELETE FROM USER_SESSION_SNAPSHOT"));
}

} // namespace storage_impl
