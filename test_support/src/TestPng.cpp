/*
 * Builds and edits PNG bytes for tests. It makes a one-colour PNG through Qt, forms single chunks
 * with their length and CRC, and forms the payloads of zTXt and iTXt text chunks. It also makes
 * copies with chunks inserted before the first IDAT or IEND, or with IHDR's declared size
 * rewritten, and wraps a PNG in an ICO file. Chunks are found by walking from the end of the
 * 8-byte signature, chunk by chunk.
 */
#include "TestPng.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

namespace test_support {

namespace {

constexpr qsizetype kPngSignatureSize = 8;
constexpr qsizetype kChunkFrameSize = 12; // length, type and checksum

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Where the first chunk of the kind starts in the PNG; -1 when it has none.
qsizetype pngChunkPosition(const QByteArray& png, const QByteArray& type)
{
    // Each step skips length, type, data and CRC. An IHDR of 13 data bytes at 8 puts the next
    // chunk at 8 + 12 + 13 = 33. The walk stops when fewer than 8 bytes are left.
    qsizetype at = kPngSignatureSize;
    while (at + 8 <= png.size()) {
        if (png.mid(at + 4, 4) == type)
            return at;
        at += kChunkFrameSize + qFromBigEndian<quint32>(png.constData() + at);
    }
    return -1;
}

QByteArray withChunksAt(const QByteArray& png, const QByteArray& type, const QByteArray& chunks)
{
    const qsizetype at = pngChunkPosition(png, type);
    // When no chunk of that type exists, the PNG is returned unchanged.
    return at < 0 ? png : png.left(at) + chunks + png.mid(at);
}

} // namespace

QByteArray oneColourPng(const QSize& size, Qt::GlobalColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray typed = type + data;
    // The CRC covers the type and the data but not the length field.
    const uLong checksum = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(quint32(checksum));
}

// Builds zTXt data: the keyword, a null separator, compression method 0, then the zlib stream.
QByteArray pngCompressedTextData(const QByteArray& keyword, const QByteArray& text)
{
    // qCompress puts the length in front of the zlib stream.
    return keyword + QByteArray(2, '\0') + qCompress(text, 9).mid(4);
}

QByteArray pngInternationalTextData(const QByteArray& keyword, const QByteArray& text, bool isCompressed)
{
    // Builds iTXt data: the keyword and a null, the compression flag, method 0, then the null ends
    // of an empty language tag and an empty translated keyword, then the text.
    return keyword + '\0' + char(isCompressed ? 1 : 0) + '\0' + '\0' + '\0'
        + (isCompressed ? qCompress(text, 9).mid(4) : text);
}

QByteArray withPngChunksBeforeImageData(const QByteArray& png, const QByteArray& chunks)
{
    return withChunksAt(png, "IDAT", chunks);
}

QByteArray withPngChunksBeforeEnd(const QByteArray& png, const QByteArray& chunks)
{
    return withChunksAt(png, "IEND", chunks);
}

QByteArray withDeclaredPngSize(const QByteArray& png, const QSize& size)
{
    // Width and height are IHDR's first two big-endian 32-bit values. The chunk is rebuilt through
    // pngChunk, so its CRC matches the new size, and the other header bytes are kept.
    const qsizetype at = pngChunkPosition(png, "IHDR");
    if (at < 0)
        return png;
    QByteArray header = png.mid(at + 8, qFromBigEndian<quint32>(png.constData() + at));
    qToBigEndian(quint32(size.width()), header.data());
    qToBigEndian(quint32(size.height()), header.data() + 4);
    return png.left(at) + pngChunk("IHDR", header) + png.mid(at + kChunkFrameSize + header.size());
}

// The ICO fields are little-endian. The directory entry claims 16x16 whatever the PNG's real size,
// and the picture offset of 22 is the 6-byte header plus the 16-byte entry.
QByteArray iconHoldingPng(const QByteArray& png)
{
    QByteArray icon;
    const auto add16 = [&](quint16 value) { icon.append(char(value & 0xFF)).append(char(value >> 8)); };
    const auto add32 = [&](quint32 value) {
        add16(quint16(value & 0xFFFF));
        add16(quint16(value >> 16));
    };
    add16(0); // reserved
    add16(1); // an icon
    add16(1); // one entry
    icon.append(char(16)).append(char(16)).append(char(0)).append(char(0)); // 16x16, no palette
    add16(1); // planes
    add16(32); // bits per pixel
    add32(quint32(png.size()));
    add32(22); // where the picture starts: right after the directory
    return icon + png;
}

} // namespace test_support
