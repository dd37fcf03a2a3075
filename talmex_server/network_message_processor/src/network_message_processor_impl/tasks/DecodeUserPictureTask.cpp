/*
 * Runs picture decoding on a private pool of two threads. The pool is created on the first call to
 * pool(). run() always emits done, with the default refusal if the work throws.
 */
#include "network_message_processor_impl/tasks/DecodeUserPictureTask.h"

#include "ExecutionMonitor.h"
#include "engine/UserPictureDecoding.h"
#include "engine/UserThumbnail.h"

#include <QThreadPool>

namespace network_message_processor_impl {

namespace {

constexpr int kPictureDecodingThreads = 2;

class PictureDecodingPool : public QThreadPool {
public:
    PictureDecodingPool() { setMaxThreadCount(kPictureDecodingThreads); }
};

// Q_GLOBAL_STATIC creates the pool lazily on first access and destroys it at program exit.
Q_GLOBAL_STATIC(PictureDecodingPool, pictureDecodingPool)

} // namespace

DecodeUserPictureTask::DecodeUserPictureTask(const QByteArray& imageData) : m_imageData(imageData) {}

void DecodeUserPictureTask::run()
{
    // This text survives when decoding or thumbnailing throws, because the assignment inside the
    // lambda runs last; the thumbnail then stays empty.
    QString refusal = QStringLiteral("The picture could not be decoded.");
    QByteArray thumbnail;
    ExecutionMonitor::execute([&] {
        QString decodingRefusal;
        const QImage picture = decodeUserPicture(m_imageData, &decodingRefusal);
        thumbnail = makeUserThumbnail(picture);
        refusal = decodingRefusal;
    });
    Q_EMIT done(refusal, thumbnail);
}

QThreadPool* DecodeUserPictureTask::pool()
{
    return pictureDecodingPool();
}

} // namespace network_message_processor_impl
