#include "handlers/users/UserThumbnailsRequestHandler.h"

#include "engine/Engine.h"
#include "engine/UserPictureEngine.h"
#include "handlers/AnsweringRequestHandler.h"
#include "handlers/users/UserLookupRequests.h"
#include "network_message_processor_impl/tasks/DecodeUserPictureTask.h"
#include "user/UserPicture.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThreadPool>

namespace network_message_processor_impl {

namespace {

// A stored picture being decoded for its thumbnail, and the handlers that
// wait for it.
struct ThumbnailMaking {
    QByteArray imageData;
    QList<QPointer<UserThumbnailsRequestHandler>> waiting;
};

// User id to the making of its thumbnail. Main thread only.
QHash<qint64, ThumbnailMaking>& thumbnailMakings()
{
    static QHash<qint64, ThumbnailMaking> makings;
    return makings;
}

} // namespace

void UserThumbnailsRequestHandler::start()
{
    const HandlerScope scope = handlerScopeOf(*this, FileStorageUse::None);
    const QList<qint64> toMake = usersWithThumbnailToMake(scope, m_request);
    if (toMake.isEmpty()) {
        answerWhenAllMade();
        return;
    }
    QHash<qint64, ThumbnailMaking>& makings = thumbnailMakings();
    for (qint64 userId : toMake) {
        m_awaited.insert(userId);
        const auto found = makings.find(userId);
        if (found != makings.end()) {
            found->waiting.append(this);
            continue;
        }
        const QByteArray imageData = engine()->userPictureEngine()->getUserPictureByUserId(userId).imageData();
        makings.insert(userId, ThumbnailMaking{imageData, {this}});
        auto* task = new DecodeUserPictureTask(imageData);
        // Queued into the main thread. The waiting handlers are called each
        // in a pass of its own, so that a storage failure in one is its own.
        connect(task, &DecodeUserPictureTask::done, QCoreApplication::instance(),
                [userId](const QString&, const QByteArray& thumbnail) {
                    const ThumbnailMaking making = thumbnailMakings().take(userId);
                    for (const QPointer<UserThumbnailsRequestHandler>& handler : making.waiting) {
                        if (handler.isNull())
                            continue;
                        QMetaObject::invokeMethod(
                            handler.data(),
                            [handler, userId, imageData = making.imageData, thumbnail] {
                                if (!handler.isNull())
                                    handler->onThumbnailMade(userId, imageData, thumbnail);
                            },
                            Qt::QueuedConnection);
                    }
                });
        DecodeUserPictureTask::pool()->start(task, 0);
    }
}

void UserThumbnailsRequestHandler::onThumbnailMade(qint64 userId, const QByteArray& imageData,
                                                   const QByteArray& thumbnail)
{
    engine()->userPictureEngine()->keepUserThumbnail(userId, imageData, thumbnail);
    m_made.insert(userId, thumbnail);
    m_awaited.remove(userId);
    if (m_awaited.isEmpty())
        answerWhenAllMade();
}

void UserThumbnailsRequestHandler::answerWhenAllMade()
{
    finalize(answerWithThumbnails(handlerScopeOf(*this, FileStorageUse::None), m_request, m_made).release());
}

} // namespace network_message_processor_impl
