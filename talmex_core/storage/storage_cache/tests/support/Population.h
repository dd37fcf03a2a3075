#pragma once

#include "support/StorageCacheTestSupport.h"

#include "storage_api/AttachmentDao.h"
#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_api/RoomDao.h"
#include "storage_api/ServerPropertyDao.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"

#include "charts/IssueChartQuery.h"
#include "misc/TimeRange.h"

namespace storage_cache_test {

// Users 1..4 (4 in no room); rooms 11 (1, 2, 3), 12 (2, 3) and 13 (empty).
// Room 11: 101 by 1, its reply 102 by 2, the issue 103 by 3, 104 by 1.
// Room 12: 201 by 2 and its reply 202 by 3. Attachments 501 and 502 on 101,
// 503 on 201; an upload task for 501, a download task for 503; one setting.
inline void createPopulation(Storage& storage)
{
    for (qint64 id : {1, 2, 3, 4})
        storage.userDao()->insertOrReplaceUser(
            makeUser(id, QStringLiteral("user%1").arg(id), id == 1));
    for (qint64 id : {11, 12, 13})
        storage.roomDao()->insertOrReplaceRoom(makeRoom(id, QStringLiteral("room %1").arg(id)));
    for (auto [userId, roomId] : {std::pair{1, 11}, {2, 11}, {3, 11}, {2, 12}, {3, 12}})
        storage.userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
            makeRelation(userId, roomId));
    TextMessageDao* messages = storage.textMessageDao();
    messages->insertTextMessage(makeMessage(101, 1, 11));
    messages->insertTextMessage(makeMessage(102, 2, 11, 101));
    TextMessage issue = makeMessage(103, 3, 11, 0, TextMessageType::Issue);
    issue.properties().m_issueAssignees = {1, 2};
    messages->insertTextMessage(issue);
    messages->insertTextMessage(makeMessage(104, 1, 11));
    messages->insertTextMessage(makeMessage(201, 2, 12));
    messages->insertTextMessage(makeMessage(202, 3, 12, 201));
    storage.attachmentDao()->insertAttachment(makeAttachment(501, 101, 11));
    storage.attachmentDao()->insertAttachment(makeAttachment(502, 101, 11));
    storage.attachmentDao()->insertAttachment(makeAttachment(503, 201, 12));
    storage.attachmentUploadTaskDao()->insertOrReplaceAttachmentUploadTask(
        AttachmentUploadTask(501, QStringLiteral("/tmp/up501"), AttachmentUploadTaskState::Active));
    storage.attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(503, QStringLiteral("/tmp/down503"), AttachmentDownloadTaskState::Active));
    storage.serverPropertyDao()->insertOrReplaceServerProperty(
        ServerProperty::fromTalmexServerId(QByteArray("server-1")));
}

// The reads of text messages, attachments, tasks and settings over the ids
// and rooms of the population, with absent ones among them.
inline std::vector<Read> populationReads()
{
    const QList<qint64> messageIds{101, 102, 103, 104, 105, 201, 202, 999};
    const QList<qint64> roomIds{11, 12, 13};
    const IssueChartQuery everyIssue;
    const IssueChartQuery issuesOfRoom11({}, {11}, {}, {}, {}, {}, true);
    std::vector<Read> reads{
        read("messages by ids", [](Storage& s) { return s.textMessageDao()->selectTextMessagesByTextMessageIds({104, 101, 999, 101}); }),
        read("issue chart of every room", [everyIssue](Storage& s) { return s.textMessageDao()->selectIssueChart(everyIssue); }),
        read("issue chart of room 11", [issuesOfRoom11](Storage& s) { return s.textMessageDao()->selectIssueChart(issuesOfRoom11); }),
        read("all message ids", [](Storage& s) { return s.textMessageDao()->selectAllTextMessageIds(); }),
        read("message count", [](Storage& s) { return s.textMessageDao()->selectTextMessageCount(); }),
        read("issues of 11 and 12", [](Storage& s) { return s.textMessageDao()->selectTextMessagesByRoomIdsAndTextMessageType({11, 12}, TextMessageType::Issue); }),
        read("comments of 101 before 1000", [](Storage& s) { return s.textMessageDao()->selectCommentsBefore(11, 101, 1000, 10); }),
        read("comments of 101 after 0", [](Storage& s) { return s.textMessageDao()->selectCommentsAfter(11, 101, 0, 10); }),
        read("top-level range", [](Storage& s) { return s.textMessageDao()->selectTopLevelTextMessageIdRangeByCreatedTime(11, TimeRange(0, 99999)); }),
        read("attachments by ids", [](Storage& s) { return s.attachmentDao()->selectAttachmentsByAttachmentIds({503, 501, 503, 999}); }),
        read("attachment ids of user 1", [](Storage& s) { return s.attachmentDao()->selectAttachmentIdsByUserId(1); }),
        read("attachment count", [](Storage& s) { return s.attachmentDao()->selectAttachmentCount(); }),
        read("upload tasks", [](Storage& s) { return s.attachmentUploadTaskDao()->selectAllAttachmentUploadTasks(); }),
        read("download tasks", [](Storage& s) { return s.attachmentDownloadTaskDao()->selectAllAttachmentDownloadTasks(); }),
        read("upload task 501", [](Storage& s) { return s.attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(501); }),
        read("download task 999", [](Storage& s) { return s.attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(999); }),
        read("server id", [](Storage& s) { return s.serverPropertyDao()->selectServerPropertyByType(ServerPropertyType::TalmexServerId); }),
        read("never stored setting", [](Storage& s) { return s.serverPropertyDao()->selectServerPropertyByType(ServerPropertyType::SmtpServerOptions); }),
    };
    for (qint64 id : messageIds) {
        reads.push_back(read(QStringLiteral("message %1").arg(id), [id](Storage& s) { return s.textMessageDao()->selectTextMessageByTextMessageId(id); }));
        reads.push_back(read(QStringLiteral("attachments of %1").arg(id), [id](Storage& s) { return s.attachmentDao()->selectAttachmentsByTextMessageId(id); }));
    }
    for (qint64 id : {501, 502, 503, 999})
        reads.push_back(read(QStringLiteral("attachment %1").arg(id), [id](Storage& s) { return s.attachmentDao()->selectAttachmentByAttachmentId(id); }));
    for (qint64 room : roomIds) {
        const QString r = QString::number(room);
        reads.push_back(read("id to last modified of " + r, [room](Storage& s) { return s.textMessageDao()->selectTextMessageIdToLastModifiedByRoomId(room); }));
        reads.push_back(read("ids 102..201 of " + r, [room](Storage& s) { return s.textMessageDao()->selectTextMessageIdToLastModifiedByRoomIdAndRange(room, EntityIdRange(102, 201)); }));
        for (int pageSize : {1, 2, 3})
            reads.push_back(read(QStringLiteral("pages of %1 by %2").arg(room).arg(pageSize), [room, pageSize](Storage& s) { return s.textMessageDao()->selectTextMessagePages(room, pageSize); }));
        reads.push_back(read("authors of " + r, [room](Storage& s) { return s.textMessageDao()->selectUserIdsByRoomId(room); }));
        reads.push_back(read("discussion chart of " + r, [room](Storage& s) { return s.textMessageDao()->selectDiscussionChartByRoomId(room); }));
        reads.push_back(read("latest page of " + r, [room](Storage& s) { return s.textMessageDao()->selectTextMessagesAfter(room, 0, 50); }));
        reads.push_back(read("last top-level of " + r, [room](Storage& s) { return s.textMessageDao()->selectLastTopLevelTextMessageByRoomId(room); }));
        reads.push_back(read("attachment map of " + r, [room](Storage& s) { return s.attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(room); }));
        reads.push_back(read("attachments 501..502 of " + r, [room](Storage& s) { return s.attachmentDao()->selectAttachmentIdToLastModifiedByRoomIdAndRange(room, EntityIdRange(501, 502)); }));
        reads.push_back(read("attachment pages of " + r, [room](Storage& s) { return s.attachmentDao()->selectAttachmentPages(room, 2); }));
    }
    for (qint64 user : {1, 2, 3, 4}) {
        reads.push_back(read(QStringLiteral("unread of %1").arg(user), [user](Storage& s) { return s.textMessageDao()->selectUnreadTextMessagesSummary(user); }));
        reads.push_back(read(QStringLiteral("message ids of %1").arg(user), [user](Storage& s) { return s.textMessageDao()->selectTextMessageIdsByUserId(user); }));
        reads.push_back(read(QStringLiteral("last of %1 in 11").arg(user), [user](Storage& s) { return s.textMessageDao()->selectLastTextMessageByUserIdAndRoomId(user, 11); }));
    }
    return reads;
}

} // namespace storage_cache_test
