#pragma once

#include "impl/JsonRequestHandler.h"
#include "impl/tasks/SharedFile.h"

#include <QList>

class HttpRequest;

namespace http_request_processor_impl {

class UserAuthResult;

// The message text and the files of a share-files call, shared by all its
// rooms.
struct ShareFilesContent {
    bool m_isNull = true;
    QString m_text;
    SharedFileList m_files;

    bool isNull() const { return m_isNull; }
    // Null, with the answer set to the refusal, when the body is not a JSON
    // message part with any number of files that each carry "Content-SHA1".
    static ShareFilesContent fromRequest(const HttpRequest* request, JsonResponse* answer);
};

// POST share-files?roomId=..: one message with the uploaded files. The files'
// SHA-1 sums are taken off the main thread; then the message is posted into
// every room in one pass of the event loop, so that the pass's one
// transaction holds all of them: a crash, a failed commit or a stop leaves
// the share in every room or in none. What can be checked beforehand refuses
// the call before anything is posted; a room that fails later has the rooms
// before it taken back in the same pass. The answer leaves once the commit
// has succeeded (500 with the storage failure text when it fails); a stop
// before the commit takes the share back instead of leaving it unanswered.
// Each file is stored once, for its first room; every further room's
// attachment is another name of that stored file, or a copy of the call's own
// part file where that cannot be made.
class ShareFilesJsonRequestHandler final : public JsonRequestHandler {
    Q_OBJECT
public:
    void start() override;

    // The "roomId" items of the query, else its "rid" items, each room once
    // in the order of its first item; values that are no decimal id are
    // skipped.
    static QList<qint64> roomIdsFromUri(const HttpRequest* request);

private:
    // Whatever would refuse the call in some room, checked before anything
    // is posted: the number of rooms and of the attachments they would get,
    // the bounds of the message and of the file names and the right to post
    // into each room. OK when nothing does.
    JsonResponse refusalBeforePosting() const;
    // Takes every file's SHA-1 on a thread of the files' pool; the answer
    // comes back to onFilesHashed on the main thread.
    void hashFilesAside();
    // Every file is what its client declared, or nothing is posted.
    void onFilesHashed(const QList<QByteArray>& digests);
    // Posts, if the call's credentials still stand.
    void onAuthenticatedAgain(const UserAuthResult& result);
    // Posts into every room; on a failure takes back what it posted and
    // returns the answer. A storage failure goes on (after the take-back).
    JsonResponse postIntoAllRooms();
    JsonResponse postIntoRoom(qint64 roomId);
    // Creates the file's attachment on the message and stores its bytes.
    JsonResponse addAttachment(qint64 roomId, qint64 textMessageId, int fileIndex);
    // Deletes the messages posted so far (their attachments with them).
    void takeBackPosted();
    // Answers once the pass's commit has ended.
    void answerAfterCommit();
    void onQuitBeforeCommit();
    // Removes the files stored for attachments that the pass did not keep.
    void removeStoredFiles();

    QList<qint64> m_roomIds;
    ShareFilesContent m_content;
    // Per file, the attachment whose stored file holds its bytes (0 before
    // its first room).
    QList<qint64> m_storedAttachmentIds;
    QList<qint64> m_postedTextMessageIds;
    QList<qint64> m_storedFileAttachmentIds;
    bool m_isAnswered = false;
};

} // namespace http_request_processor_impl
