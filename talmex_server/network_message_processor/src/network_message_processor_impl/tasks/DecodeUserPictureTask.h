#pragma once

#include <QByteArray>
#include <QObject>
#include <QRunnable>
#include <QString>

class QThreadPool;

namespace network_message_processor_impl {

// Decodes a picture (one that a client wants to store, or a stored one whose
// thumbnail is asked for), within the pictures' bounds, on a thread of the
// pictures' own pool, and reports why it cannot be stored (empty when it can)
// and its thumbnail (empty when it does not decode). It always reports, also when the decoding
// ended by an exception (which the execution monitor logs). The pool deletes
// the task after run().
class DecodeUserPictureTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit DecodeUserPictureTask(const QByteArray& imageData);

    void run() override;

    // The pool of the picture decodings: two threads, so that however many
    // users send pictures at once, at most two decoders hold memory and the
    // global pool stays free for the response tasks.
    static QThreadPool* pool();

Q_SIGNALS:
    void done(const QString& refusal, const QByteArray& thumbnail);

private:
    const QByteArray m_imageData;
};

} // namespace network_message_processor_impl
