/*
 * Lets storage-cache tests check that a read through the cache returns the same value as the same
 * read on the wrapped SQLite storage. A fingerprint overload turns each kind of result into
 * comparable text. read() wraps a call into a named Read, and expectSameReads runs each Read on
 * both storages and compares the texts. Factory helpers build users, rooms, relations, messages
 * and attachments whose unset fields are derived from their ids. The fixture opens the cache over
 * a database file in a temporary folder, can close and reopen that same file, and works with
 * execElsewhere, which writes through a second connection, and finishPass, which drives the Qt
 * event loop.
 */
#pragma once

#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include "attachment/Attachment.h"
#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "charts/IssueChart.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelationSet.h"
#include "server_property/ServerProperty.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "tasks/AttachmentDownloadTask.h"
#include "tasks/AttachmentUploadTask.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <vector>

namespace storage_cache_test {

// Comparable texts of the values that reads return.
inline QString fingerprint(const User& user)
{
    // The password hash is appended to the user's text, so two users that differ only in it give
    // different fingerprints.
    return user.toString() + QLatin1Char('/') + user.passwordHash();
}

inline QString fingerprint(const UserSet& users)
{
    QStringList items;
    for (const User& user : users.users())
        items.append(fingerprint(user));
    return items.join(QLatin1Char('\n'));
}

inline QString fingerprint(const Room& room)
{
    return room.toString();
}

inline QString fingerprint(const RoomSet& rooms)
{
    return rooms.toString();
}

inline QString fingerprint(const UserToRoomRelation& relation)
{
    // A null relation gives the text "null"; any other relation is wrapped in a one-element set so
    // that the set's text form is reused.
    return relation.isNull() ? QStringLiteral("null") : UserToRoomRelationSet({relation}).toString();
}

inline QString fingerprint(const UserToRoomRelationSet& relations)
{
    return relations.toString();
}

inline QString fingerprint(const FlatSet<qint64>& ids)
{
    QStringList items;
    for (qint64 id : ids)
        items.append(QString::number(id));
    // The ids appear in iteration order inside braces: 3, 5 and 9 give "{3,5,9}", and an empty set
    // gives "{}".
    return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
}

inline QString fingerprint(const QMap<qint64, qint64>& map)
{
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        items.append(QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value()));
    // QMap iterates in ascending key order, so equal maps give equal text: {2→700, 1→500} gives
    // "{1:500,2:700}".
    return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
}

inline QString fingerprint(const EntityIdToLastModifiedMap& map)
{
    // The map is viewed as its QMap<qint64, qint64> base so that the overload above writes it.
    return fingerprint(static_cast<const QMap<qint64, qint64>&>(map));
}

inline QString fingerprint(const QMap<qint64, FlatSet<qint64>>& map)
{
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        items.append(QString::number(it.key()) + QLatin1Char(':') + fingerprint(it.value()));
    return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
}

inline QString fingerprint(const TextMessage& textMessage)
{
    return textMessage.toString();
}

inline QString fingerprint(const TextMessageSet& textMessages)
{
    return textMessages.toString();
}

inline QString fingerprint(const UnreadTextMessagesSummary& summary)
{
    // The user id, a slash, then the unread ids per room: user 7 with unread ids 10 and 11 in room
    // 1 gives "7/{1:{10,11}}".
    return QString::number(summary.userId()) + QLatin1Char('/') + fingerprint(summary.unreadTextMessageIdsByRoomId());
}

inline QString fingerprint(const DiscussionChart& chart)
{
    QMap<qint64, FlatSet<qint64>> replies = chart.replyTextMessageIdsByParentId();
    // The room id, the top-level ids, the replies per parent and the creation times per message
    // are joined with no separator.
    return QString::number(chart.roomId()) + fingerprint(chart.topLevelTextMessageIds()) + fingerprint(replies)
        + fingerprint(QMap<qint64, qint64>(chart.createdUtcMillisByTextMessageId()));
}

inline QString fingerprint(const IssueChart& chart)
{
    QMap<qint64, FlatSet<qint64>> byStatus;
    for (auto it = chart.textMessageIdsByIssueStatus().cbegin(); it != chart.textMessageIdsByIssueStatus().cend(); ++it)
        byStatus.insert(it.key().value(), it.value());
    return fingerprint(byStatus) + fingerprint(chart.roomIds()) + fingerprint(chart.userIds())
        + fingerprint(chart.assigneeUserIds());
}

inline QString fingerprint(const EntityIdRange& range)
{
    return range.toString();
}

inline QString fingerprint(const Attachment& attachment)
{
    return attachment.toString();
}

inline QString fingerprint(const AttachmentSet& attachments)
{
    QStringList items;
    for (const Attachment& attachment : attachments.attachments())
        items.append(attachment.toString());
    return items.join(QLatin1Char('\n'));
}

inline QString fingerprint(const AttachmentUploadTask& task)
{
    return task.toString();
}

inline QString fingerprint(const AttachmentDownloadTask& task)
{
    return task.toString();
}

template <typename T>
QString fingerprint(const QList<T>& items)
{
    QStringList texts;
    for (const T& item : items)
        texts.append(fingerprint(item));
    return texts.join(QLatin1Char('\n'));
}

inline QString fingerprint(const ServerProperty& serverProperty)
{
    return serverProperty.toString();
}

inline QString fingerprint(qint64 value)
{
    return QString::number(value);
}

inline QString fingerprint(const QByteArray& bytes)
{
    // The bytes become lower-case hex: 0x01 0xAB gives "01ab", and an empty array gives an empty
    // text.
    return QString::fromLatin1(bytes.toHex());
}

// One read, run alike on the cache and on the bare storage.
struct Read {
    QString name;
    // Takes the storage to read from and returns the fingerprint of the value read.
    std::function<QString(Storage&)> read;
};

// Builds a Read from a call whose result has a fingerprint.
template <typename F>
Read read(const QString& name, F f)
{
    // f is captured by value, so the Read keeps its own copy after this call returns.
    return Read{name, [f](Storage& storage) { return fingerprint(f(storage)); }};
}

inline void expectSameReads(Storage& cache, Storage& bare, const std::vector<Read>& reads)
{
    // EXPECT rather than ASSERT is used, so a mismatch is reported under the read's name and the
    // remaining reads still run.
    for (const Read& r : reads)
        EXPECT_EQ(r.read(cache), r.read(bare)) << r.name.toStdString();
}

inline User makeUser(qint64 userId, const QString& name, bool isAdmin = false, qint64 time = 1000)
{
    // The password is the name plus "-pw": makeUser(3, "ann") stores the hash of "ann-pw". The
    // created and last-modified times are both set to time.
    return User(userId, name, User::hashPassword(name + QLatin1String("-pw")), UserStatus::Active, isAdmin,
                UserProperties(), time, time);
}

inline Room makeRoom(qint64 roomId, const QString& name, qint64 time = 1000)
{
    return Room(roomId, RoomType::Public, name, RoomProperties(), time, time);
}

inline UserToRoomRelation makeRelation(qint64 userId, qint64 roomId)
{
    return UserToRoomRelation(userId, roomId, UserToRoomRelationProperties());
}

// A message as the engine creates it: read by its author at creation.
inline TextMessage makeMessage(qint64 id, qint64 userId, qint64 roomId, qint64 parentId = 0,
                               TextMessageType type = TextMessageType::Regular, qint64 time = 0)
{
    // A zero time is derived from the id: id 7 is created at 10007, so distinct ids get distinct
    // times.
    const qint64 created = time ? time : 10000 + id;
    TextMessageProperties properties;
    // The author's read timestamp equals the creation time.
    properties.m_textMessageReadTimestamps.insert(userId, created);
    return TextMessage(id, userId, roomId, parentId, type, TextMarkupType::TextPlain,
                       QStringLiteral("message %1").arg(id), properties, created, created);
}

inline Attachment makeAttachment(qint64 id, qint64 textMessageId, qint64 roomId, qint64 time = 0)
{
    // As in makeMessage, a zero time gives 20000 + id: id 4 gives file4.txt, 104 bytes, created at
    // 20004, in state Initial with no checksum.
    const qint64 created = time ? time : 20000 + id;
    return Attachment(id, textMessageId, roomId, AttachmentState::Initial, QStringLiteral("file%1.txt").arg(id),
                      100 + id, QByteArray(), AttachmentProperties(), created, created);
}

// Runs SQL on a second connection to the file, as another program would.
inline void execElsewhere(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // No create flag is passed, so the file must already exist. On failure, ASSERT_EQ returns from
    // this function at once.
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // sqlite3_free accepts a null pointer, so this line runs whether or not an error text was set.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Lets the event loop run the zero-delay commit of the current pass.
inline void finishPass()
{
    // Each processEvents call handles the events pending at that moment; the later rounds also
    // handle events posted while the earlier rounds ran.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A storage cache over a real SQLite storage in a temporary folder; m_bare is
// the wrapped storage itself, for reads that bypass the cache.
class StorageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(m_dir.isValid());
        // The database file lives inside the temporary folder, which is deleted along with m_dir.
        m_path = m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"));
        open();
    }

    void TearDown() override { close(); }

    void open()
    {
        // m_bare is kept as a plain pointer; per close(), the cache created next takes it over.
        m_bare = new storage_impl::StorageImpl(m_path);
        m_cache.reset(newStorageCacheImpl(m_bare));
    }

    // Orderly shutdown: the cache saves its snapshot and frees the storage.
    void close()
    {
        // Resetting the cache also frees m_bare, so the pointer is cleared right after and must
        // not be used until open() runs again.
        m_cache.reset();
        m_bare = nullptr;
    }

    void reopen()
    {
        close();
        // The same file is opened again, so a test can check what survived the shutdown.
        open();
    }

    // Declared first so that it is destroyed last, after m_cache, which keeps the file in place
    // while the cache shuts down.
    QTemporaryDir m_dir;
    QString m_path;
    storage_impl::StorageImpl* m_bare = nullptr;
    std::unique_ptr<StorageCache> m_cache;
};

} // namespace storage_cache_test
