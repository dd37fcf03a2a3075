#pragma once

#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/TextMessagePagingMessages.h"

#include <QMap>
#include <QObject>
#include <QRunnable>

namespace network_message_processor_impl {

// Cuts a room's message id to last-modified map into checksummed pages on a
// thread of the global pool, from a snapshot the handler read on the main
// thread, and hands the response back through done (queued to the handler).
// The pool deletes the task after run().
class CreateTextMessagePagesResponseTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    CreateTextMessagePagesResponseTask(const client_server_protocol::TextMessagePagesRequest& request,
                                       const QMap<qint64, qint64>& textMessageIdToLastModified);

    void run() override;

Q_SIGNALS:
    // The receiver owns the response.
    void done(client_server_protocol::TextMessagePagesResponse* response);

private:
    const client_server_protocol::TextMessagePagesRequest m_request;
    const QMap<qint64, qint64> m_textMessageIdToLastModified;
};

} // namespace network_message_processor_impl
