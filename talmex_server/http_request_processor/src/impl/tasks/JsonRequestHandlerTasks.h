#pragma once

#include "impl/JsonResponse.h"
#include "impl/tasks/SharedFile.h"

#include <QObject>

class Attachment;
class AttachmentEngine;
class AttachmentFileStorage;

namespace client_server_protocol {
class Request;
class Response;
} // namespace client_server_protocol

namespace http_request_processor_impl {

class JsonRequestHandler;

// One step of a JSON call that needs several protocol requests, run on behalf
// of (and as a child of) its JSON request handler through the same request
// handlers the binary clients get. finished comes on a later pass of the
// event loop, never from inside start.
class JsonRequestHandlerTask : public QObject {
    Q_OBJECT
public:
    explicit JsonRequestHandlerTask(JsonRequestHandler* jsonRequestHandler);

    // 200: under way, finished follows. Anything else is the final answer;
    // the task has then scheduled its own deletion and emits nothing.
    virtual JsonResponse start() = 0;

Q_SIGNALS:
    void finished(const JsonResponse& result);

public Q_SLOTS:
    // Emits finished on a later pass of the event loop, then deletes the
    // task.
    void finish(const JsonResponse& result);

protected Q_SLOTS:
    // Takes ownership of the response.
    virtual void onResponseCreated(client_server_protocol::Response* response);

protected:
    // False when the permission check or the factory refuses the request.
    bool startRequestHandler(const client_server_protocol::Request& request);
    // The failed start's answer, after scheduling the task's deletion.
    JsonResponse failStart(const QString& errorText);
    AttachmentEngine* attachmentEngine() const;
    AttachmentFileStorage* attachmentFileStorage() const;

    JsonRequestHandler* m_jsonRequestHandler;
};

// Posts the plain-text message into the room, then adds the files to it.
class CreateTextMessageTask final : public JsonRequestHandlerTask {
    Q_OBJECT
public:
    CreateTextMessageTask(qint64 roomId, const QString& text, const SharedFileList& files,
                          JsonRequestHandler* jsonRequestHandler);
    JsonResponse start() override;

protected:
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    qint64 m_roomId;
    QString m_text;
    SharedFileList m_files;
};

// Adds the files to the message one after another, in list order; stops at
// the first failure.
class AddAttachmentsTask final : public JsonRequestHandlerTask {
    Q_OBJECT
public:
    AddAttachmentsTask(qint64 roomId, qint64 textMessageId, const SharedFileList& files,
                       JsonRequestHandler* jsonRequestHandler);
    JsonResponse start() override;

private Q_SLOTS:
    void onAddAttachmentTaskFinished(const JsonResponse& result);

private:
    JsonResponse addAttachment(const SharedFile& file);

    qint64 m_roomId;
    qint64 m_textMessageId;
    SharedFileList m_files;
    int m_fileIndex = 0;
};

// Creates one attachment record for a file already checked against its
// declared SHA-1, stores the file (a copy for its first room, the same stored
// file for every further one) and marks the attachment ready (or failed).
class AddAttachmentTask final : public JsonRequestHandlerTask {
    Q_OBJECT
public:
    AddAttachmentTask(qint64 roomId, qint64 textMessageId, const SharedFile& file, JsonRequestHandler* jsonRequestHandler);
    JsonResponse start() override;

protected:
    void onResponseCreated(client_server_protocol::Response* response) override;

private:
    JsonResponse completeUpload(const Attachment& attachment);

    qint64 m_roomId;
    qint64 m_textMessageId;
    SharedFile m_file;
};

} // namespace http_request_processor_impl
