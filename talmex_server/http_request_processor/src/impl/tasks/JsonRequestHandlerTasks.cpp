/*
 * Runs a share into one room as a chain of tasks. Each task is a child QObject of the JSON request
 * handler and drives one protocol request through the same request handlers the binary clients
 * use. CreateTextMessageTask posts the message, then starts an AddAttachmentsTask, which runs one
 * AddAttachmentTask per file in turn. A parent task hands each child's finished result on through
 * its own finish, so the first failure ends the chain and travels up. A task whose start fails
 * schedules its own deletion and returns the refusal; a started task deletes itself after
 * emitting.
 */
#include "impl/tasks/JsonRequestHandlerTasks.h"

#include "RequestHandler.h"
#include "TalmexServer.h"
#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "impl/JsonRequestHandler.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"

#include <QDateTime>
#include <QFile>
#include <QSharedPointer>

#include <memory>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

// With the handler as QObject parent, a task still alive when the handler goes is deleted with it.
JsonRequestHandlerTask::JsonRequestHandlerTask(JsonRequestHandler* jsonRequestHandler)
    : QObject(jsonRequestHandler), m_jsonRequestHandler(jsonRequestHandler)
{
}

void JsonRequestHandlerTask::finish(const JsonResponse& result)
{
    // From the event loop, never from inside the request handler that
    // answered: a chain of rooms or files that answer at once would
    // otherwise nest one call deeper with each.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // The next step starts from the slots: its storage work is
            // guarded like the call's start.
            m_jsonRequestHandler->runGuarded([this, &result] { Q_EMIT finished(result); });
            // Deleted only after finished has been emitted, so the slots that read the result or
            // this task run first.
            deleteLater();
        },
        Qt::QueuedConnection);
}

// Base behaviour for a request whose answer carries nothing the task needs: it only frees the
// response it owns.
void JsonRequestHandlerTask::onResponseCreated(csp::Response* response)
{
    delete response;
}

bool JsonRequestHandlerTask::startRequestHandler(const csp::Request& request)
{
    RequestHandler* requestHandler = m_jsonRequestHandler->tryCreateRequestHandler(request, QByteArray());
    // A null handler means the permission check or the factory refused, and nothing was connected
    // or started.
    if (requestHandler == nullptr)
        return false;
    // The response is handled inside runGuarded and reaches the subclass's onResponseCreated
    // through the virtual call.
    connect(requestHandler, &RequestHandler::responseCreated, this, [this](csp::Response* response) {
        m_jsonRequestHandler->runGuarded([this, response] { onResponseCreated(response); });
    });
    // Storage failures go straight to the JSON handler, not through this task's finished.
    connect(requestHandler, &RequestHandler::storageFailed, m_jsonRequestHandler, &JsonRequestHandler::onStorageFailed);
    JsonRequestHandler::startRequestHandler(requestHandler);
    return true;
}

// Callers return this straight from start(); the task emits nothing afterwards, so deleteLater
// here is its only cleanup.
JsonResponse JsonRequestHandlerTask::failStart(const QString& errorText)
{
    deleteLater();
    return JsonResponse::internalServerError(errorText);
}

AttachmentEngine* JsonRequestHandlerTask::attachmentEngine() const
{
    return m_jsonRequestHandler->engine()->attachmentEngine();
}

AttachmentFileStorage* JsonRequestHandlerTask::attachmentFileStorage() const
{
    return AttachmentFileStorage::instance(m_jsonRequestHandler->server());
}

// --- CreateTextMessageTask ---

CreateTextMessageTask::CreateTextMessageTask(qint64 roomId, const QString& text, const SharedFileList& files,
                                             JsonRequestHandler* jsonRequestHandler)
    : JsonRequestHandlerTask(jsonRequestHandler), m_roomId(roomId), m_text(text), m_files(files)
{
}

JsonResponse CreateTextMessageTask::start()
{
    const csp::CreateTextMessageRequest request(0, m_roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                                m_text, QByteArray());
    if (startRequestHandler(request))
        return JsonResponse();
    return failStart(QStringLiteral("Fail to start CreateTextMessageRequest processing"));
}

void CreateTextMessageTask::onResponseCreated(csp::Response* response)
{
    // Owned from here, so it is freed on every return path below.
    const std::unique_ptr<csp::Response> owned(response);
    const auto* created = dynamic_cast<const csp::CreateTextMessageResponse*>(response);
    if (created == nullptr) {
        finish(JsonResponse::internalServerError(QStringLiteral("CreateTextMessageResponse is null")));
        return;
    }
    // With no files, posting the message alone is the whole result.
    if (m_files.isEmpty()) {
        finish(JsonResponse());
        return;
    }
    auto* task = new AddAttachmentsTask(m_roomId, created->createdTextMessageId(), m_files, m_jsonRequestHandler);
    // The attachments' result becomes this task's result, re-queued by finish one more event-loop
    // pass.
    connect(task, &JsonRequestHandlerTask::finished, this, &JsonRequestHandlerTask::finish);
    const JsonResponse started = task->start();
    // A refused child start emits nothing and has already scheduled its own deletion, so this task
    // answers itself.
    if (!started.isOk())
        finish(started);
}

// --- AddAttachmentsTask ---

AddAttachmentsTask::AddAttachmentsTask(qint64 roomId, qint64 textMessageId, const SharedFileList& files,
                                       JsonRequestHandler* jsonRequestHandler)
    : JsonRequestHandlerTask(jsonRequestHandler), m_roomId(roomId), m_textMessageId(textMessageId), m_files(files)
{
}

JsonResponse AddAttachmentsTask::start()
{
    // value() gives a default SharedFile instead of reading out of range when the list is empty.
    const JsonResponse started = addAttachment(m_files.value(m_fileIndex));
    // Its start failed and it will emit nothing, so it schedules its own deletion too.
    if (!started.isOk())
        deleteLater();
    return started;
}

JsonResponse AddAttachmentsTask::addAttachment(const SharedFile& file)
{
    auto* task = new AddAttachmentTask(m_roomId, m_textMessageId, file, m_jsonRequestHandler);
    connect(task, &JsonRequestHandlerTask::finished, this, &AddAttachmentsTask::onAddAttachmentTaskFinished);
    return task->start();
}

void AddAttachmentsTask::onAddAttachmentTaskFinished(const JsonResponse& result)
{
    if (!result.isOk()) {
        finish(result);
        return;
    }
    // Example: with three files, the first OK result moves the index to 1 and starts the second
    // file. After the third, the index is 3 and the task finishes with 200.
    ++m_fileIndex;
    if (m_fileIndex < m_files.size()) {
        const JsonResponse started = addAttachment(m_files.at(m_fileIndex));
        if (!started.isOk())
            finish(started);
        return;
    }
    finish(JsonResponse());
}

// --- AddAttachmentTask ---

AddAttachmentTask::AddAttachmentTask(qint64 roomId, qint64 textMessageId, const SharedFile& file,
                                     JsonRequestHandler* jsonRequestHandler)
    : JsonRequestHandlerTask(jsonRequestHandler), m_roomId(roomId), m_textMessageId(textMessageId), m_file(file)
{
}

JsonResponse AddAttachmentTask::start()
{
    // Without a device there is no size to declare and nothing to store.
    if (m_file.device() == nullptr)
        return failStart(QStringLiteral("Can't start CreateAttachmentRequest processing"));
    // The declared file size is the whole size of the part's device.
    const csp::CreateAttachmentRequest request(0, m_roomId, m_textMessageId, m_file.m_fileName, m_file.device()->size());
    if (startRequestHandler(request))
        return JsonResponse();
    return failStart(QStringLiteral("Cannot start CreateAttachmentRequest processing"));
}

void AddAttachmentTask::onResponseCreated(csp::Response* response)
{
    const std::unique_ptr<csp::Response> owned(response);
    const auto* created = dynamic_cast<const csp::CreateAttachmentResponse*>(response);
    if (created == nullptr) {
        finish(JsonResponse::internalServerError(QStringLiteral("CreateAttachmentResponse is null")));
        return;
    }
    // No message, or no record could be made: nothing to update or fill.
    if (created->attachment().isNull()) {
        finish(JsonResponse::internalServerError(QStringLiteral("Cannot create attachment")));
        return;
    }
    // completeUpload's answer, OK or 500, is this task's result.
    finish(completeUpload(created->attachment()));
}

JsonResponse AddAttachmentTask::completeUpload(const Attachment& created)
{
    // The file was checked against its declared SHA-1 before anything was
    // posted.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The record moves to upload-in-progress with the client's declared checksum and the current
    // time, before its bytes are stored.
    Attachment uploading(created.attachmentId(), created.textMessageId(), created.roomId(),
                         AttachmentState::UploadFromClientToServerInProgress, created.fileName(), created.fileSize(),
                         m_file.m_fileChecksum, created.properties(), created.createdUtcMillis(), now);
    attachmentEngine()->updateAttachment(uploading);

    const qint64 attachmentId = created.attachmentId();
    AttachmentFileStorage* storage = attachmentFileStorage();
    qint64& storedAttachmentId = *m_file.m_storedAttachmentId;
    bool isStored = false;
    // A nonzero id means an earlier room already stored this file, so the new attachment links to
    // that stored file instead of copying it again.
    if (storage != nullptr && storedAttachmentId != 0) {
        isStored = storage->linkFile(attachmentId, storedAttachmentId);
    } else if (auto* file = qobject_cast<QFile*>(m_file.device()); storage != nullptr && file != nullptr) {
        // The part's file stays owned by the part; the store only copies it.
        isStored = storage->importFile(attachmentId, QSharedPointer<QFile>(file, [](QFile*) {}));
        if (isStored)
            storedAttachmentId = attachmentId;
    }
    // Every path ends in ready or failed, so the attachment does not stay in progress. A missing
    // storage, or a part that is no QFile, ends in failed and a 500.
    attachmentEngine()->setAttachmentState(attachmentId, isStored ? AttachmentState::ReadyForDownloadFromServerToClient
                                                                  : AttachmentState::UploadFromClientToServerFailed);
    return isStored ? JsonResponse() : JsonResponse::internalServerError(QStringLiteral("Attachment data read error"));
}

} // namespace http_request_processor_impl
