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

#include <algorithm>

namespace network_message_processor_impl {

namespace {

// The stored pictures read and decoded at a time for their thumbnails: as
// many as the pool has threads. A picture is read from the storage (on the
// main thread, which alone uses it) only when a thread is free for it, one
// in a pass of the event loop, and its bytes are held only while it is
// decoded; a request naming hundreds of large pictures holds neither the
// main thread nor their memory at once.
constexpr int kThumbnailsMadeAtOnce = 2;

// A stored picture whose thumbnail is to be made, and the handlers that wait
// for it.
struct ThumbnailMaking {
    QPointer<UserPictureEngine> pictures;
    QList<QPointer<UserThumbnailsRequestHandler>> waiting;
};

// The thumbnails being made or waiting for a thread. Main thread only.
struct ThumbnailMakings {
    // User id to the making of its thumbnail.
    QHash<qint64, ThumbnailMaking> byUser;
    // The users whose pictures are not read yet, in the order asked for.
    QList<qint64> queued;
    int decoding = 0;
    bool isNextPosted = false;
};

ThumbnailMakings& thumbnailMakings()
{
    static ThumbnailMakings makings;
    return makings;
}

bool hasWaitingHandler(const ThumbnailMaking& making)
{
    return std::any_of(making.waiting.cbegin(), making.waiting.cend(),
                       [](const QPointer<UserThumbnailsRequestHandler>& handler) { return !handler.isNull(); });
}

void startNextThumbnail();

// Reads the next picture in a pass of its own, once a thread is free.
void postNextThumbnail()
{
    ThumbnailMakings& makings = thumbnailMakings();
    if (makings.isNextPosted || makings.queued.isEmpty() || makings.decoding >= kThumbnailsMadeAtOnce)
        return;
    makings.isNextPosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &startNextThumbnail, Qt::QueuedConnection);
}

// The waiting handlers are called each in a pass of its own, so that a
// storage failure in one is its own.
void onThumbnailDecoded(qint64 userId, qint64 lastModified, const QByteArray& thumbnail)
{
    ThumbnailMakings& makings = thumbnailMakings();
    --makings.decoding;
    const ThumbnailMaking making = makings.byUser.take(userId);
    for (const QPointer<UserThumbnailsRequestHandler>& handler : making.waiting) {
        if (handler.isNull())
            continue;
        QMetaObject::invokeMethod(
            handler.data(),
            [handler, userId, lastModified, thumbnail] {
                if (!handler.isNull())
                    handler->onThumbnailMade(userId, lastModified, thumbnail);
            },
            Qt::QueuedConnection);
    }
    postNextThumbnail();
}

void startNextThumbnail()
{
    ThumbnailMakings& makings = thumbnailMakings();
    makings.isNextPosted = false;
    while (!makings.queued.isEmpty() && makings.decoding < kThumbnailsMadeAtOnce) {
        const qint64 userId = makings.queued.takeFirst();
        const ThumbnailMaking& making = makings.byUser[userId];
        // Nobody waits any longer (their clients have gone): not made.
        if (making.pictures.isNull() || !hasWaitingHandler(making)) {
            makings.byUser.remove(userId);
            continue;
        }
        const UserPicture picture = making.pictures->getUserPictureByUserId(userId);
        const qint64 lastModified = picture.isNull() ? -1 : picture.lastModifiedUtcMillis();
        ++makings.decoding;
        auto* task = new DecodeUserPictureTask(picture.imageData());
        // Queued into the main thread.
        QObject::connect(task, &DecodeUserPictureTask::done, QCoreApplication::instance(),
                         [userId, lastModified](const QString&, const QByteArray& thumbnail) {
                             onThumbnailDecoded(userId, lastModified, thumbnail);
                         });
        DecodeUserPictureTask::pool()->start(task, 0);
        break;
    }
    postNextThumbnail();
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
    ThumbnailMakings& makings = thumbnailMakings();
    for (qint64 userId : toMake) {
        m_awaited.insert(userId);
        const auto found = makings.byUser.find(userId);
        if (found != makings.byUser.end()) {
            found->waiting.append(this);
            continue;
        }
        makings.byUser.insert(userId, ThumbnailMaking{engine()->userPictureEngine(), {this}});
        makings.queued.append(userId);
    }
    postNextThumbnail();
}

void UserThumbnailsRequestHandler::onThumbnailMade(qint64 userId, qint64 pictureLastModified,
                                                   const QByteArray& thumbnail)
{
    engine()->userPictureEngine()->keepUserThumbnail(userId, pictureLastModified, thumbnail);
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
