#include "handlers/users/SetUserPictureRequestHandler.h"

#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "handlers/AnsweringRequestHandler.h"
#include "handlers/users/UserLookupRequests.h"
#include "network_message_processor_impl/PermissionChecker.h"
#include "network_message_processor_impl/SessionRefusal.h"
#include "network_message_processor_impl/tasks/DecodeUserPictureTask.h"
#include "session/UserSession.h"
#include "user/User.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QThreadPool>

namespace network_message_processor_impl {

namespace {

// The picture handlers of each requester that wait for their decoding or are
// being decoded (the first), in the order their requests came. Main thread
// only.
using PictureDecodingQueue = QList<QPointer<SetUserPictureRequestHandler>>;

// Pictures of one requester being decoded or waiting: each holds its data
// (up to 4 MiB) until it is answered, so a client sending pictures faster
// than they are decoded would otherwise hold any amount of memory.
constexpr qsizetype kMaxQueuedPicturesPerRequester = 4;

QHash<qint64, PictureDecodingQueue>& pictureDecodingQueues()
{
    static QHash<qint64, PictureDecodingQueue> queues;
    return queues;
}

} // namespace

SetUserPictureRequestHandler::~SetUserPictureRequestHandler()
{
    if (m_isQueued)
        leaveQueue();
}

void SetUserPictureRequestHandler::start()
{
    const HandlerScope scope = handlerScopeOf(*this, FileStorageUse::None);
    if (std::unique_ptr<SetUserPictureResponse> response = answerWithoutDecoding(scope, m_request)) {
        finalize(response.release());
        return;
    }
    PictureDecodingQueue& queue = pictureDecodingQueues()[m_userId];
    if (queue.size() >= kMaxQueuedPicturesPerRequester) {
        finalize(new SetUserPictureResponse(
            m_request.requestId(),
            client_server_protocol::ResponseError(QStringLiteral(
                "Too many of your pictures are waiting to be decoded: send this one again once they are answered."))));
        return;
    }
    queue.append(this);
    m_isQueued = true;
    if (queue.size() == 1)
        startDecoding();
}

void SetUserPictureRequestHandler::startDecoding()
{
    auto* task = new DecodeUserPictureTask(m_request.userPictureData());
    // Queued into the main thread, where the handler lives.
    connect(task, &DecodeUserPictureTask::done, this,
            [this](const QString& refusal, const QByteArray& thumbnail) { onDecoded(refusal, thumbnail); });
    DecodeUserPictureTask::pool()->start(task, 0);
}

void SetUserPictureRequestHandler::onDecoded(const QString& refusal, const QByteArray& thumbnail)
{
    leaveQueue();
    const QString text = refusal.isEmpty() ? refusalAfterDecoding() : refusal;
    finalize(answerAfterDecoding(handlerScopeOf(*this, FileStorageUse::None), m_request, text, thumbnail).release());
}

QString SetUserPictureRequestHandler::refusalAfterDecoding() const
{
    // The checks the request passed before its decoding, made again: the
    // session may have ended, or the rights changed, meanwhile.
    const UserSession* session = userSession();
    if (!m_userSessionId.isEmpty() && session == nullptr)
        return QStringLiteral("Your session has ended: log in again.");
    if (const QString refusal = sessionRefusal(session, engine()->userEngine()->getUserByUserId(m_userId), m_request);
        !refusal.isEmpty())
        return refusal;
    const Permission permission = PermissionChecker(m_userId, engine()).checkPermission(m_request);
    return permission.isGranted() ? QString() : permission.toString();
}

void SetUserPictureRequestHandler::leaveQueue()
{
    m_isQueued = false;
    QHash<qint64, PictureDecodingQueue>& queues = pictureDecodingQueues();
    const auto found = queues.find(m_userId);
    if (found == queues.end())
        return;
    PictureDecodingQueue& queue = *found;
    const bool wasDecoding = !queue.isEmpty() && queue.first() == this;
    queue.removeAll(this);
    // Handlers deleted while waiting leave null entries behind.
    queue.removeAll(nullptr);
    if (queue.isEmpty()) {
        queues.erase(found);
        return;
    }
    if (wasDecoding)
        queue.first()->startDecoding();
}

} // namespace network_message_processor_impl
