#pragma once

#include <QString>

namespace http_server_core_impl {

// One range of a "Range" header: bytes=START- or bytes=START-END. Anything
// else (several ranges, a suffix range, an end before the start) is null and
// the whole body is served.
struct HttpByteRange {
    bool m_isNull = true;
    qint64 m_start = 0;
    // -1: up to the end of the body.
    qint64 m_end = -1;

    bool isNull() const { return m_isNull; }
    static HttpByteRange parse(const QString& rangeHeader);
};

} // namespace http_server_core_impl
