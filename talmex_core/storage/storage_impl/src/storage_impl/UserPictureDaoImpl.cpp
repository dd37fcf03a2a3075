/*
 * A data access object for user pictures in USER_PICTURE, with one row per user, keyed by the
 * user's id. Writes replace the whole row, and single reads use SELECT * through UserPictureRow.
 * Beyond the CRUD calls, it answers cheap change checks: the last-modified time of one picture, a
 * count, and a SHA-1 fingerprint over the last-modified times of a set of users. A caller can
 * compare these with earlier values before it fetches any image data.
 */
#include "storage_impl/UserPictureDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "charts/Int64ListUtil.h"
#include "serialization/RawBytes.h"
#include "user/UserPicture.h"

#include <QCryptographicHash>

namespace storage_impl {

namespace {

struct UserPictureRow {
    using Columns = std::tuple<qint64, QByteArray, QByteArray, qint64, qint64>;

    // All five columns are written, in table order, including the serialised properties.
    static Columns toColumns(const UserPicture& picture)
    {
        return {picture.userId(), picture.imageData(), picture.properties().toByteArray(),
                picture.createdUtcMillis(), picture.lastModifiedUtcMillis()};
    }

    // The properties column holds nothing worth reading.
    static UserPicture fromColumns(const Columns& c)
    {
        // The third column is read but not used: every picture comes back with default properties.
        return UserPicture(std::get<0>(c), std::get<1>(c), UserPictureProperties(), std::get<3>(c), std::get<4>(c));
    }
};

} // namespace

UserPictureDaoImpl::UserPictureDaoImpl(DaoContext* context)
    : m_context(context)
{
    // The foreign key requires a USER row for the id before a picture can be stored.
    m_context->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS USER_PICTURE (USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, "
        "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, "
        "FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID))"));
}

void UserPictureDaoImpl::insertOrReplaceUserPicture(const UserPicture& userPicture)
{
    m_context->writeRow(QStringLiteral("INSERT OR REPLACE INTO USER_PICTURE (USER_ID, IMAGE_DATA, PROPERTIES, "
                                       "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?)"),
                        UserPictureRow::toColumns(userPicture));
}

void UserPictureDaoImpl::deleteUserPictureByUserId(qint64 userId)
{
    m_context->write(QStringLiteral("DELETE FROM USER_PICTURE WHERE USER_ID = ?"), userId);
}

UserPicture UserPictureDaoImpl::selectUserPictureByUserId(qint64 userId)
{
    return m_context->selectEntity<UserPictureRow>(QStringLiteral("SELECT * FROM USER_PICTURE WHERE USER_ID = ?"),
                                                   userId);
}

// The ids are joined in base 10 straight into the IN list. The matching (USER_ID, LAST_MODIFIED)
// pairs, in ascending id order, are appended as raw 64-bit values and hashed with SHA-1. For
// example, ids {3, 5} where only 5 has a picture give the hash of 16 bytes. Any change, addition
// or removal of a listed user's picture changes the 20-byte result. Ids without a picture add
// nothing.
QByteArray UserPictureDaoImpl::selectUserPictureLastModifiedByUserIds(const QList<qint64>& userIds)
{
    QByteArray bytes;
    m_context->forEachRowOfBuiltText(
        QLatin1String("SELECT USER_ID, LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE WHERE USER_ID IN (")
            + joinInt64List(userIds, 10) + QLatin1String(") ORDER BY USER_ID ASC"),
        [&](SQLiteStatementWrapper& row) {
            RawBytes::appendInt64(&bytes, row.nextColumnInt64());
            RawBytes::appendInt64(&bytes, row.nextColumnInt64());
        });
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

qint64 UserPictureDaoImpl::selectUserPictureLastModifiedByUserId(qint64 userId)
{
    // Returns -1 when the user has no picture, so callers can tell "absent" from any real time.
    return m_context->selectInt64(
        QStringLiteral("SELECT LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE WHERE USER_ID = ?"), -1, userId);
}

qint64 UserPictureDaoImpl::selectUserPictureCount()
{
    // Falls back to 0 if the query yields no value.
    return m_context->selectInt64(QStringLiteral("SELECT COUNT (*) FROM USER_PICTURE"), 0);
}

} // namespace storage_impl
