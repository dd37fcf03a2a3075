/*
 * Generates rooms' text messages and attachments as two Populator steps driven through prepare,
 * isDone and createItem. TextMessagePopulator spreads messages over the past year and favours a
 * few rooms. It turns about half into comments on recently remembered top-level messages of the
 * same room and marks some top-level ones as issues. The per-room recent lists are the state that
 * connects later messages to earlier ones. AttachmentPopulator runs over the stored messages: it
 * picks a message, reads the next file, creates the attachment, marks it ready with a SHA-1
 * checksum and writes the bytes to the file storage.
 */
#include "impl/ContentPopulators.h"

#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "impl/RandomPick.h"
#include "impl/TestDataFillerContext.h"
#include "impl/FillerFiles.h"
#include "misc/RandomUtil.h"
#include "room/RoomSet.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMessage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace initial_data_filler_impl {

namespace {

// A year as a double, because createTextMessage scales it by a fractional share.
constexpr double kYearMillis = 365.0 * 24 * 60 * 60 * 1000;
constexpr qint64 kWeekMillis = 7LL * 24 * 60 * 60 * 1000;
constexpr qint64 kHourMillis = 60LL * 60 * 1000;
// Share of timestamps that get a later edit, used by upToAWeekLater.
constexpr double kLaterEditProbability = 0.2;
constexpr double kUnreadProbability = 0.1;
constexpr double kCommentProbability = 0.5;
constexpr double kNewDiscussionProbability = 0.1;
constexpr double kIssueProbability = 0.2;
// Caps on the per-room lists that comments pick parents from. Older ids fall off the front.
constexpr int kMaxRecentTopLevel = 100;
constexpr int kMaxRecentDiscussions = 50;
constexpr int kMaxIssueAssignees = 5;

qint64 upToAWeekLater(qint64 millis)
{
    if (!RandomUtil::randomBool(kLaterEditProbability))
        return millis;
    // The offset is in [0, one week), added to only about one call in five.
    return millis + QRandomGenerator::global()->bounded(kWeekMillis);
}

} // namespace

TextMessagePopulator::TextMessagePopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating text messages..."), 10)
    , m_roomIds(shuffled(context->engine()->roomEngine()->getAllRooms().roomIds().values()))
{
    m_progress = ProgressCounter(QStringLiteral("text messages"), config().totalNumberOfTextMessages());
}

TextMessagePopulator::~TextMessagePopulator() = default;

void TextMessagePopulator::prepare()
{
    // The text source is built in prepare rather than the constructor, so its directories are read
    // only when this step runs.
    m_textSource = std::make_unique<TextSource>(config().textsDirs(), m_context->quitRequest());
}

bool TextMessagePopulator::isDone() const
{
    // An empty room list ends the step at once, since every message needs a room.
    return m_createdCount >= config().totalNumberOfTextMessages() || m_roomIds.isEmpty();
}

bool TextMessagePopulator::createItem()
{
    // The count rises before the attempt, so refused messages still count toward the total and
    // time moves on for the next one.
    ++m_createdCount;
    return createTextMessage(m_textSource->nextText());
}

bool TextMessagePopulator::createTextMessage(const QString& text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The x-th of T messages is stamped (T - x) / T of a year before now, so
    // the last one is at now.
    const double remainingShare = 1.0 - double(m_createdCount) / double(config().totalNumberOfTextMessages());
    const qint64 baseTime = now - qint64(remainingShare * kYearMillis);
    // Later edits of the most recent messages stop at now: nothing is dated
    // in the future.
    const qint64 editTime = qMin(now, upToAWeekLater(baseTime));
    // The ordering is editTime ≤ modificationTime ≤ now. A message stamped an hour ago with a
    // drawn three-day edit is capped at now.
    const qint64 modificationTime = qMax(editTime, qMin(now, upToAWeekLater(editTime)));
    const qint64 roomId = pickRandomRoomId();

    TextMessageProperties properties;
    properties.m_lastEditedUtcMillis = editTime;
    const QList<qint64> memberIds = engine()->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
    const qint64 now2 = QDateTime::currentMSecsSinceEpoch();
    // Read stamps fall within the hour after baseTime but not after the current time, and span is
    // at least 1 ms. A message from 10 minutes ago gets a span of 10 minutes.
    const qint64 span = qMax(baseTime + 1, qMin(baseTime + kHourMillis, now2)) - baseTime;
    for (qint64 memberId : memberIds) {
        // About nine members in ten get a read stamp. The rest leave the message unread.
        if (!RandomUtil::randomBool(kUnreadProbability))
            properties.m_textMessageReadTimestamps.insert(memberId, baseTime + randomIndex(span));
    }

    // A parent of 0 also comes back when the room has no remembered message, making the message
    // top-level.
    const qint64 parentId = RandomUtil::randomBool(kCommentProbability) ? pickParentTextMessageId(roomId) : 0;
    const QList<qint64> authors = pickRandomMemberIds(roomId, 1, 1);
    // -1 stands for "no author" when the room has no members.
    const qint64 authorId = authors.isEmpty() ? -1 : authors.first();
    const qint64 textMessageId = engine()->textMessageEngine()->nextTextMessageId();
    TextMessage textMessage(textMessageId, authorId, roomId, parentId, TextMessageType::Regular,
                            TextMarkupType::TextPlain, text, properties, baseTime, modificationTime);
    // Only top-level messages are remembered as future parents and can become issues.
    if (parentId == 0) {
        rememberTopLevelTextMessage(roomId, textMessageId);
        if (RandomUtil::randomBool(kIssueProbability))
            makeIssue(&textMessage);
    }
    engine()->textMessageEngine()->createTextMessage(textMessage);
    // The engine refuses a message without a word: what is read back tells.
    return !engine()->textMessageEngine()->getTextMessageByTextMessageId(textMessageId).isNull();
}

qint64 TextMessagePopulator::pickRandomRoomId() const
{
    // Cubed, so the first rooms of the shuffled list get most messages.
    const double u = QRandomGenerator::global()->generateDouble();
    // Cubing skews toward index 0. For example, u = 0.5 gives 0.125, which is index 5 of 40 rooms.
    const int index = int(double(m_roomIds.size()) * u * u * u);
    return m_roomIds.at(qBound(0, index, int(m_roomIds.size()) - 1));
}

qint64 TextMessagePopulator::pickParentTextMessageId(qint64 roomId)
{
    // operator[] creates empty lists for a room seen for the first time, so later calls always
    // find both.
    QList<qint64>& topLevel = m_recentTopLevelTextMessageIds[roomId];
    QList<qint64>& discussions = m_recentDiscussionTextMessageIds[roomId];
    // One time in ten the pick starts a new discussion from the top-level list. Otherwise it
    // continues one already in the discussions list.
    const QList<qint64>& chosen = RandomUtil::randomBool(kNewDiscussionProbability) ? topLevel : discussions;
    if (chosen.isEmpty())
        return 0;
    qint64 id = chosen.at(randomIndex(chosen.size()));
    // A discussion whose message has left the top-level list is swapped for a random recent
    // top-level message, so comments target recent threads.
    if (!topLevel.contains(id))
        id = topLevel.at(randomIndex(topLevel.size()));
    if (!discussions.contains(id)) {
        discussions.append(id);
        // Oldest discussions drop first once more than 50 are tracked.
        while (discussions.size() > kMaxRecentDiscussions)
            discussions.removeFirst();
    }
    return id;
}

void TextMessagePopulator::rememberTopLevelTextMessage(qint64 roomId, qint64 textMessageId)
{
    QList<qint64>& ids = m_recentTopLevelTextMessageIds[roomId];
    ids.append(textMessageId);
    while (ids.size() > kMaxRecentTopLevel)
        ids.removeFirst();
}

QList<qint64> TextMessagePopulator::pickRandomMemberIds(qint64 roomId, int minCount, int maxCount) const
{
    QList<qint64> result;
    if (maxCount <= 0)
        return result;
    QList<qint64> members = engine()->userToRoomRelationEngine()->getUserIdsByRoomId(roomId);
    if (members.isEmpty())
        return result;
    // takeAt removes each picked member, so an id appears at most once. Fewer are returned when
    // the room has fewer members than the drawn count.
    const int k = randomBetween(minCount, maxCount);
    for (int i = 0; i < k && !members.isEmpty(); ++i)
        result.append(members.takeAt(randomIndex(members.size())));
    std::sort(result.begin(), result.end());
    return result;
}

void TextMessagePopulator::makeIssue(TextMessage* textMessage) const
{
    textMessage->setTextMessageType(TextMessageType::Issue);
    TextMessageProperties& properties = textMessage->properties();
    const QList<IssueType>& issueTypes = IssueType::allValues();
    const QList<IssueStatus>& issueStatuses = IssueStatus::allValues();
    // Type and status are each drawn evenly from all defined values.
    properties.m_issueType = issueTypes.at(randomIndex(issueTypes.size()));
    properties.m_issueStatus = issueStatuses.at(randomIndex(issueStatuses.size()));
    QList<qint64> assignees = pickRandomMemberIds(textMessage->roomId(), 0, kMaxIssueAssignees);
    // On the sorted list, std::unique leaves each id once.
    assignees.erase(std::unique(assignees.begin(), assignees.end()), assignees.end());
    properties.m_issueAssignees = assignees;
}

AttachmentPopulator::AttachmentPopulator(TestDataFillerContext* context)
    : Populator(context, QStringLiteral("### Creating attachments..."), 0)
    , m_attachmentFiles(context->config().attachmentsDirs(), context->quitRequest())
{
}

void AttachmentPopulator::prepare()
{
    m_progress = ProgressCounter(QStringLiteral("attachments"), config().totalNumberOfAttachments());
    m_roomIds = engine()->roomEngine()->getAllRooms().roomIds().values();
}

bool AttachmentPopulator::isDone() const
{
    // The step is done once the progress counter's attempted() reaches the configured total.
    return m_progress.attempted() >= config().totalNumberOfAttachments();
}

bool AttachmentPopulator::createItem()
{
    const qint64 textMessageId = randomTextMessageId();
    // -1 means no room holds messages, so nothing is attempted.
    return textMessageId >= 0 && createAttachment(textMessageId);
}

qint64 AttachmentPopulator::randomTextMessageId()
{
    // Rooms found without messages are removed, so later calls do not query them again. The loop
    // ends on a hit or when no rooms remain.
    while (!m_roomIds.isEmpty()) {
        const qsizetype index = randomIndex(m_roomIds.size());
        const QList<qint64> ids =
            engine()->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(m_roomIds.at(index)).keys();
        if (!ids.isEmpty())
            return ids.at(randomIndex(ids.size()));
        m_roomIds.removeAt(index);
    }
    qCritical() << "No rooms containing text messages";
    return -1;
}

bool AttachmentPopulator::createAttachment(qint64 textMessageId)
{
    const QFileInfo file = m_attachmentFiles.next();
    QByteArray bytes;
    // An empty path means the file source gave no file.
    if (file.filePath().isEmpty() || !readRegularFile(file.absoluteFilePath(), kMaxAttachmentFileBytes, &bytes)) {
        qCritical() << "Cannot read file:" << file.absoluteFilePath();
        return false;
    }
    // The checksum covers exactly the bytes later written to storage.
    const QByteArray checksum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    const Attachment created =
        engine()->attachmentEngine()->createAttachmentForTextMessage(textMessageId, file.fileName(), bytes.size());
    // A refused attachment (logged by the engine) gets neither state nor file.
    if (created.isNull())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The engine's record is rebuilt with only the state, checksum and modification time changed.
    // Every other field is copied from the created attachment.
    engine()->attachmentEngine()->updateAttachment(
        Attachment(created.attachmentId(), created.textMessageId(), created.roomId(),
                   AttachmentState::ReadyForDownloadFromServerToClient, created.fileName(), created.fileSize(),
                   checksum, created.properties(), created.createdUtcMillis(), now));
    AttachmentFileStorage* fileStorage = AttachmentFileStorage::instance(m_context->server());
    // When there is no storage instance the write is skipped and the attachment still counts as
    // created.
    if (fileStorage && !fileStorage->writeWholeFile(created.attachmentId(), bytes)) {
        qCritical() << "Cannot write attachment file:" << created.attachmentId();
        return false;
    }
    return true;
}

} // namespace initial_data_filler_impl
