/*
 * Tests two attachment maintenance paths through the fixture's engine. The first is the cleanup of
 * completed download tasks, which must drop exactly those completed tasks whose file is gone, is a
 * directory, or has a size other than the attachment's. The second is setAttachmentState, which
 * must do nothing when the state is already set. Each test drains setup events with takeEvents,
 * then compares the announced events as strings and inspects the log through LogCapture.
 */
#include "EngineFixture.h"

#include "attachment/AttachmentSet.h"
#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine/AttachmentEngine.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "tasks/AttachmentDownloadTask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <TestUtil.h>

namespace {

// Writes a file of the given size; every attachment of the fixture is 10 bytes.
void writeFile(const QString& path, int size)
{
    QFile file(path);
    // An ASSERT inside a void helper returns only from the helper, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

} // namespace

class AttachmentMaintenanceTest : public EngineFixture {};

TEST_F(AttachmentMaintenanceTest, CleanUpRemovesOnlyCompletedTasksWhoseFileIsMissingOrOfAnotherSize)
{
    addUser(1);
    addPublicRoom(10, {1});
    const TextMessage message = addTextMessage(1, 1, 10);

    struct Case {
        qint64 attachmentId;
        AttachmentDownloadTaskState state;
        int fileSize; // -1: no file, -2: a directory at the path
        bool survives;
    };
    // Sizes 11, 9 and 0 around the expected 10 show that only an exact size match keeps a
    // completed task; the Active and Paused rows show that other states survive whatever is on
    // disk.
    const QList<Case> cases = {
        {101, AttachmentDownloadTaskState::Completed, 10, true},
        {102, AttachmentDownloadTaskState::Completed, -1, false},
        {103, AttachmentDownloadTaskState::Completed, -2, false},
        {104, AttachmentDownloadTaskState::Completed, 11, false},
        {105, AttachmentDownloadTaskState::Completed, 9, false},
        {106, AttachmentDownloadTaskState::Completed, 0, false},
        {107, AttachmentDownloadTaskState::Active, -1, true},
        {108, AttachmentDownloadTaskState::Paused, 3, true},
        {109, AttachmentDownloadTaskState::Active, 10, true},
    };
    AttachmentDownloadTaskEngine* tasks = m_engine->attachmentDownloadTaskEngine();
    QStringList expectedEvents;
    for (const Case& c : cases) {
        addAttachment(c.attachmentId, message);
        const QString path = m_dir.filePath(QStringLiteral("download%1").arg(c.attachmentId));
        if (c.fileSize >= 0) {
            writeFile(path, c.fileSize);
        } else if (c.fileSize == -2) {
            // A directory under the task's file name occupies the path where the file should be.
            ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("download%1").arg(c.attachmentId)));
        }
        tasks->createAttachmentDownloadTask(AttachmentDownloadTask(c.attachmentId, path, c.state));
        // Expected deletions are listed in table order, which is also attachment id order.
        if (!c.survives)
            expectedEvents.append(QStringLiteral("AttachmentDownloadTaskDeletedEngineEvent %1").arg(c.attachmentId));
    }
    // Discards the setup events so that only the cleanup's events are compared.
    takeEvents();

    test_support::LogCapture log;
    tasks->deleteCompletedAttachmentDownloadTasks();
    EXPECT_EQ(takeEvents(), expectedEvents);
    QList<qint64> remaining;
    for (const AttachmentDownloadTask& task : tasks->getAllAttachmentDownloadTasks())
        remaining.append(task.attachmentId());
    EXPECT_EQ(remaining, QList<qint64>({101, 107, 108, 109}));
    // The cleanup must log nothing, not even for the rows it deletes; on failure the captured
    // lines are printed.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();

    // A second run changes nothing; once the file goes, its completed task goes too.
    tasks->deleteCompletedAttachmentDownloadTasks();
    EXPECT_TRUE(takeEvents().isEmpty());
    // Removing 101's file makes its completed task eligible, while 109, still Active, outlives its
    // file.
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("download101"))));
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("download109"))));
    tasks->deleteCompletedAttachmentDownloadTasks();
    EXPECT_EQ(takeEvents(), QStringList({"AttachmentDownloadTaskDeletedEngineEvent 101"}));
    EXPECT_FALSE(tasks->getAttachmentDownloadTaskByAttachmentId(109).isNull());
    // The attachments themselves are kept.
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentsByTextMessageId(1).size(), cases.size());
}

TEST_F(AttachmentMaintenanceTest, SettingTheStateAnAttachmentAlreadyHasChangesNothing)
{
    addUser(1);
    addPublicRoom(10, {1});
    const Attachment stored = addAttachment(7, addTextMessage(1, 1, 10));
    AttachmentEngine* attachments = m_engine->attachmentEngine();

    test_support::LogCapture log;
    // Attachments start in Initial, so this call finds nothing to change.
    attachments->setAttachmentState(7, AttachmentState::Initial);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Nothing to do")));
    EXPECT_EQ(attachments->getAttachmentByAttachmentId(7).toString(), stored.toString());

    log.clear();
    // An unknown id only logs; the message text is matched exactly, spacing included.
    attachments->setAttachmentState(8, AttachmentState::Initial);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Attachment not found by attachmentId= 8")))
        << log.messages().join(QLatin1Char('\n')).toStdString();

    // A real change: the copy keeps every field but the state and the modification time.
    qint64 seenOldState = -1;
    // Connected only now, so it records the old state from the one real change below; a value of
    // -1 shows that no update event arrived.
    QObject::connect(m_engine, &Engine::engineEvent, m_engine, [&](const EngineEvent& event) {
        if (event.type() == EngineEvent::Type::AttachmentUpdated)
            seenOldState = static_cast<const AttachmentUpdatedEngineEvent&>(event)
                               .oldAttachment()
                               .attachmentState()
                               .value();
    });
    // Taken before the change so the new modification time can be checked to be no earlier.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    attachments->setAttachmentState(7, AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_EQ(takeEvents(), QStringList({"AttachmentUpdatedEngineEvent 7"}));
    EXPECT_EQ(seenOldState, AttachmentState::Initial);
    const Attachment changed = attachments->getAttachmentByAttachmentId(7);
    EXPECT_EQ(changed.attachmentState(), AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_GE(changed.lastModifiedUtcMillis(), before);
    EXPECT_EQ(changed.createdUtcMillis(), stored.createdUtcMillis());
    EXPECT_EQ(changed.fileName(), stored.fileName());
    EXPECT_EQ(changed.fileSize(), stored.fileSize());

    // The same state again is once more nothing to do.
    attachments->setAttachmentState(7, AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_TRUE(takeEvents().isEmpty());
    // The stored attachment, modification time included, stays as it was after the first change.
    EXPECT_EQ(attachments->getAttachmentByAttachmentId(7).toString(), changed.toString());
}
