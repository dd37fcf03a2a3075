#pragma once

#include "RequestHandler.h"
#include "messages/SearchPicturePresenceMessages.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace network_message_processor_impl {

// Answers the thumbnails of the users asked for. Those that the engine does
// not keep yet (pictures stored before the server started, or stored without
// one) are made from the stored pictures on the pictures' own thread pool,
// since a large picture takes seconds to decode, and the answer comes once
// they are all made; the main thread serves everyone else meanwhile. The
// stored pictures are read one at a time, as threads of the pool become free
// for them. A picture is decoded once however many requests ask for its
// thumbnail meanwhile, and the engine keeps what is made.
class UserThumbnailsRequestHandler final : public RequestHandlerOf<client_server_protocol::UserThumbnailsRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    void start() override;

    // The thumbnail made from the user's picture as it was last modified then.
    void onThumbnailMade(qint64 userId, qint64 pictureLastModified, const QByteArray& thumbnail);

private:
    void answerWhenAllMade();

    // The users whose thumbnails are being made for this request.
    QSet<qint64> m_awaited;
    QHash<qint64, QByteArray> m_made;
};

} // namespace network_message_processor_impl
