#pragma once

#include <QByteArray>

// One message of a stream protocol: the signature "ZEZAZIZ:", the data length
// and a checksum of the data (both signed 32-bit little-endian), then the data.
class DataFrame {
public:
    static constexpr int HeaderSize = 16;

    // The null frame.
    DataFrame() = default;
    explicit DataFrame(const QByteArray& data);

    bool isNull() const { return m_isNull; }
    QByteArray data() const { return m_data; }

    QByteArray toByteArray() const;

    // Takes the first complete, valid frame from the front of the receive buffer,
    // dropping garbage and damaged frames in front of it, or returns the null
    // frame when no complete frame is there yet. Call again after every append
    // until it returns the null frame.
    static DataFrame readFrom(QByteArray* buffer, int maxDataLength);

    // h = h * 31 + byte (signed), modulo 2^32.
    static qint32 checksum(const char* data, qint64 size);

    // "ZEZAZIZ:", the first bytes of every frame.
    static const QByteArray& signature();

private:
    bool m_isNull = true;
    QByteArray m_data;
};
