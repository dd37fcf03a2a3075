#pragma once

#include <QByteArray>

class SvcVideoFrame;
class TalmexVideoFrame;

namespace client_server_protocol_impl {

// Byte forms of the two kinds of video frame. A null frame travels as empty
// bytes. The readers log nothing: the messages that call them decide.
class SvcVideoFrameSerializer {
public:
    static QByteArray toByteArray(const SvcVideoFrame& frame);
    static bool fromByteArray(const QByteArray& bytes, SvcVideoFrame* out);
};

class VideoFrameSerializer {
public:
    static QByteArray toByteArray(const TalmexVideoFrame& frame);
    static bool fromByteArray(const QByteArray& bytes, TalmexVideoFrame* out);
};

} // namespace client_server_protocol_impl
