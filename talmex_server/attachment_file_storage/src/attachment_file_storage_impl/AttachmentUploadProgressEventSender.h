#pragma once

#include <QHash>
#include <QObject>

#include <functional>

class AttachmentFileStorageHost;

namespace attachment_file_storage_impl {

// Tells a room's clients how far the upload of one of its attachments has
// come: always the first and the last chunk, and in between about twice a
// second at most per attachment.
class AttachmentUploadProgressEventSender : public QObject {
    Q_OBJECT
public:
    using UtcMillisClock = std::function<qint64()>;

    static constexpr qint64 kMinIntervalMillis = 500;

    // The sender among the direct children of the server, created on first
    // use; nullptr (logged) when the server is no AttachmentFileStorageHost.
    static AttachmentUploadProgressEventSender* instance(QObject* parent);

    AttachmentUploadProgressEventSender(QObject* server, AttachmentFileStorageHost* host);

    void onAttachmentChunkAppended(qint64 attachmentId, qint64 numberOfUploadedBytes);
    void sendAttachmentUploadProgressEvent(qint64 attachmentId, qint64 numberOfBytesDone);

    // Milliseconds since the epoch, UTC; the system clock unless replaced.
    void setUtcMillisClock(UtcMillisClock clock) { m_utcMillisClock = std::move(clock); }
    // Attachments with a recent report, for tests.
    int trackedAttachmentCount() const { return int(m_lastSentUtcMillisByAttachmentId.size()); }

private:
    qint64 currentUtcMillis() const;

    QObject* m_server;
    AttachmentFileStorageHost* m_host;
    QHash<qint64, qint64> m_lastSentUtcMillisByAttachmentId;
    UtcMillisClock m_utcMillisClock;
};

} // namespace attachment_file_storage_impl
