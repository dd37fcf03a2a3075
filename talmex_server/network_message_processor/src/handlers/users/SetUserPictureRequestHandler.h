#pragma once

#include "RequestHandler.h"
#include "messages/SearchPicturePresenceMessages.h"

#include <QString>

namespace network_message_processor_impl {

// Sets or removes a user's picture. A picture to store is decoded on the
// pictures' own thread pool, so the main thread serves everyone else
// meanwhile, and the answer comes when the decoding is done. The pictures of
// one requester are decoded one at a time, in the order they came: a client
// that sends many at once holds one decoder, not all of them. The thumbnail is
// made from the decoded picture on the same thread and stored with it.
class SetUserPictureRequestHandler final : public RequestHandlerOf<client_server_protocol::SetUserPictureRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    ~SetUserPictureRequestHandler() override;

    void start() override;

private:
    void startDecoding();
    void onDecoded(const QString& refusal, const QByteArray& thumbnail);
    // Why the requester may no longer store the picture now that it is
    // decoded (its session ended, or its right was taken, meanwhile); empty
    // when it may.
    QString refusalAfterDecoding() const;
    // Takes the handler out of its requester's queue and starts the decoding
    // of the next picture in it, if any.
    void leaveQueue();

    bool m_isQueued = false;
};

} // namespace network_message_processor_impl
