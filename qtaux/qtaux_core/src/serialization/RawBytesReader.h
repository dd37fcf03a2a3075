#pragma once

#include <QByteArray>

// Reads untagged little-endian integers one after another from a byte array it
// does not own. A read past the end yields 0 or false and leaves the position.
class RawBytesReader {
public:
    explicit RawBytesReader(const QByteArray* data);

    qint64 bytesAvailable() const;

    // 0 when too few bytes are left (the position then stays).
    quint16 readUInt16();
    qint64 readInt64();

    // False (value and position unchanged) when too few bytes are left.
    bool read(qint16* value);
    bool read(quint16* value);
    bool read(qint64* value);

    // Every byte from the position to the end; the position moves to the end.
    QByteArray readAll();

private:
    template <typename T>
    bool readValue(T* value);

    const QByteArray* m_data;
    qint64 m_position = 0;
};
