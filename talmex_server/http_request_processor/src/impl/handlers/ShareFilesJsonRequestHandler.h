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
// into each room in turn; answers once the last room is done or at the first
// failure.
class ShareFilesJsonRequestHandler final : public JsonRequestHandler {
    Q_OBJECT
public:
    void start() override;

    // The "roomId" items of the query, else its "rid" items; values that are
    // no decimal id are skipped.
    static QList<qint64> roomIdsFromUri(const HttpRequest* request);

private Q_SLOTS:
    void onTaskFinished(const JsonResponse& result);

private:
    JsonResponse startTask(qint64 roomId);

    QList<qint64> m_roomIds;
    ShareFilesContent m_content;
    qint64 m_roomIndex = 0;
};

} // namespace http_request_processor_impl
