/*
 * Throttles upload-progress reports for each attachment. Each appended chunk's byte count is
 * checked against the attachment's declared size. The final count is always sent, and any other
 * count is sent only when the attachment has no entry in the map of last-report times. Each report
 * goes to every client of the room of the text message that owns the attachment.
 */
#include "attachment_file_storage_impl/AttachmentUploadProgressEventSender.h"

#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorageHost.h"
#include "attachment_file_storage_impl/HostChildInstance.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "messages/ChangeEventMessages.h"
#include "text_message/TextMessage.h"

#include <QDateTime>
#include <QDebug>

namespace attachment_file_storage_impl {

AttachmentUploadProgressEventSender* AttachmentUploadProgressEventSender::instance(QObject* parent)
{
    static const QString name =
        QStringLiteral("attachment_file_storage_impl::AttachmentUploadProgressEventSender::instance");
    return hostChildInstance<AttachmentUploadProgressEventSender>(parent, name);
}

AttachmentUploadProgressEventSender::AttachmentUploadProgressEventSender(QObject* server,
                                                                         AttachmentFileStorageHost* host)
    : QObject(server)
    , m_server(server)
    , m_host(host)
{
}

qint64 AttachmentUploadProgressEventSender::currentUtcMillis() const
{
    // When an injected clock is set, it replaces the system clock, so tests can control time.
    return m_utcMillisClock ? m_utcMillisClock() : QDateTime::currentMSecsSinceEpoch();
}

void AttachmentUploadProgressEventSender::onAttachmentChunkAppended(qint64 attachmentId, qint64 numberOfUploadedBytes)
{
    const Attachment attachment = m_host->engine()->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    // A count larger than the declared size is logged and not reported.
    if (attachment.fileSize() < numberOfUploadedBytes) {
        qCritical() << "attachment.fileSize() < numberOfUploadedBytes";
        return;
    }
    // The last chunk is always reported, and its entry is dropped so that finished uploads do not
    // stay in the map.
    if (numberOfUploadedBytes == attachment.fileSize()) {
        sendAttachmentUploadProgressEvent(attachmentId, numberOfUploadedBytes);
        m_lastSentUtcMillisByAttachmentId.remove(attachmentId);
        return;
    }
    // A report stands for 500 ms: until an entry is dropped (by the handling
    // of any chunk that comes later than that), the attachment's chunks go
    // unreported.
    const qint64 now = currentUtcMillis();
    // Example: a report at 1000 ms stores 1000. A chunk at 1400 finds the entry and sends nothing.
    // A chunk at 1501 also finds it and sends nothing, but the sweep below then drops it (1000 +
    // 500 < 1501), so the next chunk is reported.
    if (!m_lastSentUtcMillisByAttachmentId.contains(attachmentId)) {
        m_lastSentUtcMillisByAttachmentId.insert(attachmentId, now);
        sendAttachmentUploadProgressEvent(attachmentId, numberOfUploadedBytes);
    }
    // The sweep covers every attachment, so an old entry of one upload is also dropped by a chunk
    // of another.
    m_lastSentUtcMillisByAttachmentId.removeIf(
        [now](const auto& entry) { return entry.value() + kMinIntervalMillis < now; });
}

void AttachmentUploadProgressEventSender::sendAttachmentUploadProgressEvent(qint64 attachmentId,
                                                                            qint64 numberOfBytesDone)
{
    Engine* engine = m_host->engine();
    const Attachment attachment = engine->attachmentEngine()->getAttachmentByAttachmentId(attachmentId);
    if (attachment.isNull()) {
        qCritical() << "Attachment not found by attachmentId=" << attachmentId;
        return;
    }
    const TextMessage textMessage =
        engine->textMessageEngine()->getTextMessageByTextMessageId(attachment.textMessageId());
    if (textMessage.isNull()) {
        qCritical() << "TextMessage not found by textMessageId=" << attachment.textMessageId();
        return;
    }
    const client_server_protocol::AttachmentUploadProgressEvent event(attachmentId, numberOfBytesDone);
    m_host->sendToClientsOfRoom(textMessage.roomId(), event);
}

} // namespace attachment_file_storage_impl
