#pragma once

#include "impl/JsonRequestHandler.h"
#include "impl/tasks/SharedFile.h"

#include <QList>

class HttpRequest;

namespace http_request_processor_impl {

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

// POST share-files?roomId=..: one message with the uploaded files, posted
// into each room in turn, each room on its own pass of the event loop;
// answers once the last room is done or at the first failure. What can be
// checked beforehand refuses the call before anything is posted.
class ShareFilesJsonRequestHandler final : public JsonRequestHandler {
    Q_OBJECT
public:
    void start() override;

    // The "roomId" items of the query, else its "rid" items, each room once
    // in the order of its first item; values that are no decimal id are
    // skipped.
    static QList<qint64> roomIdsFromUri(const HttpRequest* request);

private Q_SLOTS:
    void onTaskFinished(const JsonResponse& result);

private:
    JsonResponse startTask(qint64 roomId);
    // Whatever would refuse the call in some room, checked before anything
    // is posted: the number of rooms, the bounds of the message and of the
    // file names, the right to post into each room and every file's
    // checksum. OK when nothing does.
    JsonResponse refusalBeforePosting() const;

    QList<qint64> m_roomIds;
    ShareFilesContent m_content;
    qint64 m_roomIndex = 0;
};

} // namespace http_request_processor_impl
