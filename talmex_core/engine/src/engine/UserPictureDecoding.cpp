#include "engine/UserPictureDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

QImage refuseUserPicture(QString* refusal, const QString& text)
{
    if (refusal)
        *refusal = text;
    return QImage();
}

QString tooManyPixelsText(const QSize& size)
{
    return QStringLiteral("The picture is too large: %1x%2 pixels, at most %3 per side allowed.")
        .arg(size.width())
        .arg(size.height())
        .arg(UserPictureBounds::kMaxSide);
}

bool isWithinSideBound(const QSize& size)
{
    return size.width() <= UserPictureBounds::kMaxSide && size.height() <= UserPictureBounds::kMaxSide;
}

// The reader's limit is one value for the whole process; it is set once,
// before the first picture is read on any thread.
void ensureReaderAllocationLimit()
{
    static const bool isSet = [] {
        QImageReader::setAllocationLimit(UserPictureBounds::kMaxDecodedMiB);
        return true;
    }();
    Q_UNUSED(isSet);
}

bool isJpegFrameMarker(uchar marker)
{
    // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressiveJpegFrameMarker(uchar marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

struct JpegComponentSampling {
    int horizontal = 1;
    int vertical = 1;
};

qint64 roundedUpTo(qint64 value, qint64 step)
{
    return step <= 1 ? value : (value + step - 1) / step * step;
}

bool isJpeg(const QByteArray& data)
{
    return data.size() >= 2 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8;
}

// What the walk through a JPEG's segments met last.
enum class JpegStep { Segment, End, Unreadable };

// Walks a JPEG's segments in order, finding markers as the decoder finds
// them: bytes between segments that are no marker (the entropy-coded data of
// a scan among them) are skipped, a 0xFF 0x00 pair and the markers without a
// segment (restarts) too. End at the end of the image; Unreadable where the
// data ends or a segment's length runs past it.
class JpegSegmentWalk {
public:
    explicit JpegSegmentWalk(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(data.size())
    {
    }

    JpegStep next()
    {
        while (m_at + 4 <= m_size) {
            if (m_bytes[m_at] != 0xFF) {
                const void* found = std::memchr(m_bytes + m_at, 0xFF, size_t(m_size - m_at));
                if (found == nullptr)
                    break;
                m_at = static_cast<const uchar*>(found) - m_bytes;
                continue;
            }
            const uchar marker = m_bytes[m_at + 1];
            if (marker == 0xFF) {
                ++m_at; // a fill byte
                continue;
            }
            m_at += 2;
            if (marker == 0x00)
                continue; // no marker either
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
                continue; // markers without a segment
            if (marker == 0xD9)
                return JpegStep::End;
            const int length = (m_bytes[m_at] << 8) | m_bytes[m_at + 1];
            if (length < 2 || m_at + length > m_size)
                return JpegStep::Unreadable;
            m_marker = marker;
            m_segment = m_bytes + m_at + 2;
            m_segmentLength = length - 2;
            m_at += length;
            return JpegStep::Segment;
        }
        return JpegStep::Unreadable;
    }

    uchar marker() const { return m_marker; }
    const uchar* segment() const { return m_segment; }
    int segmentLength() const { return m_segmentLength; }

private:
    const uchar* m_bytes;
    qsizetype m_size;
    qsizetype m_at = 2;
    uchar m_marker = 0;
    const uchar* m_segment = nullptr;
    int m_segmentLength = 0;
};

constexpr uchar kJpegStartOfScan = 0xDA;

// A JPEG decoded in several scans (progressive, or sequential with one scan
// per component) keeps the coefficients of the whole picture until its last
// scan: 64 coefficients of two bytes per 8x8 block of every component. A
// single-scan JPEG is decoded a row of blocks at a time: 0 then, and 0 for
// anything that is not a JPEG. Nothing when the header cannot be read up to
// its first scan: the decoder may still make more of it than this reading
// did.
std::optional<qint64> jpegCoefficientBufferBytes(const QByteArray& data)
{
    if (!isJpeg(data))
        return 0;
    qint64 width = 0;
    qint64 height = 0;
    bool isProgressive = false;
    std::vector<JpegComponentSampling> components;
    JpegSegmentWalk walk(data);
    while (walk.next() == JpegStep::Segment) {
        const uchar marker = walk.marker();
        const uchar* segment = walk.segment();
        const int segmentLength = walk.segmentLength();
        if (isJpegFrameMarker(marker)) {
            if (segmentLength < 6)
                return std::nullopt;
            height = (segment[1] << 8) | segment[2];
            width = (segment[3] << 8) | segment[4];
            const int componentCount = segment[5];
            if (segmentLength < 6 + 3 * componentCount)
                return std::nullopt;
            components.clear();
            for (int i = 0; i < componentCount; ++i) {
                const uchar factors = segment[6 + 3 * i + 1];
                components.push_back({std::max(1, factors >> 4), std::max(1, factors & 0x0F)});
            }
            isProgressive = isProgressiveJpegFrameMarker(marker);
        } else if (marker == kJpegStartOfScan) {
            if (components.empty() || segmentLength < 1)
                return std::nullopt;
            const bool isMultiScan = isProgressive || size_t(segment[0]) < components.size();
            if (!isMultiScan)
                return 0;
            int maxHorizontal = 1;
            int maxVertical = 1;
            for (const JpegComponentSampling& component : components) {
                maxHorizontal = std::max(maxHorizontal, component.horizontal);
                maxVertical = std::max(maxVertical, component.vertical);
            }
            qint64 total = 0;
            for (const JpegComponentSampling& component : components) {
                const qint64 blocksWide = roundedUpTo(
                    (width * component.horizontal + 8 * maxHorizontal - 1) / (8 * maxHorizontal), component.horizontal);
                const qint64 blocksHigh = roundedUpTo(
                    (height * component.vertical + 8 * maxVertical - 1) / (8 * maxVertical), component.vertical);
                total += blocksWide * blocksHigh * 64 * 2;
            }
            return total;
        }
    }
    return std::nullopt;
}

// The scans of a JPEG, up to its end or as far as it can be read (0 for
// anything that is not a JPEG): each scan is one more pass of the decoder
// over the whole picture, however few bytes it holds.
qint64 jpegScanCount(const QByteArray& data)
{
    if (!isJpeg(data))
        return 0;
    qint64 scans = 0;
    JpegSegmentWalk walk(data);
    while (walk.next() == JpegStep::Segment) {
        if (walk.marker() == kJpegStartOfScan)
            ++scans;
    }
    return scans;
}

quint32 bigEndian32(const uchar* bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

quint32 littleEndian32(const uchar* bytes)
{
    return (quint32(bytes[3]) << 24) | (quint32(bytes[2]) << 16) | (quint32(bytes[1]) << 8) | quint32(bytes[0]);
}

quint16 littleEndian16(const uchar* bytes)
{
    return quint16((bytes[1] << 8) | bytes[0]);
}

const uchar* bytesOf(QByteArrayView data)
{
    return reinterpret_cast<const uchar*>(data.data());
}

bool isPng(QByteArrayView data)
{
    static constexpr char kSignature[] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};
    return data.startsWith(QByteArrayView(kSignature, sizeof kSignature));
}

// The PNG that an icon's first image is stored as, the one image of an icon
// the decoder reads; empty when the data is no icon or that image no PNG.
QByteArrayView pngOfIcon(QByteArrayView data)
{
    constexpr qsizetype kDirectorySize = 6;
    constexpr qsizetype kEntrySize = 16;
    if (data.size() < kDirectorySize + kEntrySize)
        return {};
    const uchar* bytes = bytesOf(data);
    const quint16 type = littleEndian16(bytes + 2);
    if (littleEndian16(bytes) != 0 || (type != 1 && type != 2) || littleEndian16(bytes + 4) == 0)
        return {};
    const quint32 imageBytes = littleEndian32(bytes + kDirectorySize + 8);
    const quint32 imageOffset = littleEndian32(bytes + kDirectorySize + 12);
    if (imageOffset >= quint64(data.size()))
        return {};
    const QByteArrayView image = data.sliced(imageOffset, std::min<qint64>(imageBytes, data.size() - imageOffset));
    return isPng(image) ? image : QByteArrayView();
}

// What a PNG's metadata chunks hold, counted against the bound as they are
// met; compressed ones are inflated only as far as the bound, in a small
// buffer.
class PngMetadataBudget {
public:
    bool isExceeded() const { return m_left < 0; }

    void countPlain(qsizetype bytes) { m_left -= bytes; }

    void countCompressed(QByteArrayView zlibStream)
    {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) {
            m_left = -1;
            return;
        }
        stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(zlibStream.data()));
        stream.avail_in = uInt(zlibStream.size());
        std::array<Bytef, 16 * 1024> inflated;
        int status = Z_OK;
        while (status == Z_OK && !isExceeded()) {
            stream.next_out = inflated.data();
            stream.avail_out = uInt(inflated.size());
            status = inflate(&stream, Z_NO_FLUSH);
            m_left -= qint64(inflated.size() - stream.avail_out);
        }
        inflateEnd(&stream);
    }

private:
    qint64 m_left = UserPictureBounds::kMaxPngMetadataBytes;
};

bool isPngMetadataChunk(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP";
}

void countPngChunkMetadata(QByteArrayView type, QByteArrayView data, PngMetadataBudget& budget)
{
    if (!isPngMetadataChunk(type))
        return;
    if (type == "tEXt") {
        budget.countPlain(data.size());
        return;
    }
    const bool isInternationalText = type == "iTXt";
    // Each begins with a keyword and its NUL.
    const qsizetype keywordEnd = data.indexOf('\0');
    if (keywordEnd < 0)
        return;
    budget.countPlain(keywordEnd);
    if (!isInternationalText) {
        // Then the compression method and the stream.
        if (keywordEnd + 2 <= data.size())
            budget.countCompressed(data.sliced(keywordEnd + 2));
        return;
    }
    // Then the compression flag and method, the language and the translated
    // keyword (each ended by a NUL), and the text.
    if (keywordEnd + 3 > data.size())
        return;
    const bool isCompressed = data[keywordEnd + 1] != 0;
    const qsizetype languageEnd = data.indexOf('\0', keywordEnd + 3);
    const qsizetype translatedKeywordEnd = languageEnd < 0 ? -1 : data.indexOf('\0', languageEnd + 1);
    if (translatedKeywordEnd < 0)
        return;
    budget.countPlain(translatedKeywordEnd - keywordEnd);
    const QByteArrayView text = data.sliced(translatedKeywordEnd + 1);
    if (isCompressed)
        budget.countCompressed(text);
    else
        budget.countPlain(text.size());
}

// What a walk through a PNG's chunks found.
enum class PngChunks { WithinBounds, MetadataPastBound, CutShort };

// Walks a PNG's chunks (their lengths and kinds) to the end of the image, as
// far as the decoder would read them, counting its text chunks and colour
// profile. A chunk that claims more bytes than follow is refused as the
// decoder would refuse it, but before it passes over the length claimed: at
// some nanoseconds a byte for a text chunk, seconds for a claim of a few
// hundred MiB. Anything that is no PNG is within bounds.
PngChunks walkPngChunks(QByteArrayView png)
{
    if (!isPng(png))
        return PngChunks::WithinBounds;
    constexpr qsizetype kSignatureSize = 8;
    constexpr qsizetype kChunkHeaderSize = 8;
    constexpr qsizetype kChunkCrcSize = 4;
    PngMetadataBudget budget;
    qsizetype at = kSignatureSize;
    while (at + kChunkHeaderSize <= png.size() && !budget.isExceeded()) {
        const quint32 length = bigEndian32(bytesOf(png) + at);
        const QByteArrayView type = png.sliced(at + 4, 4);
        const qsizetype dataStart = at + kChunkHeaderSize;
        if (type == "IEND")
            break;
        if (qint64(length) > png.size() - dataStart)
            return PngChunks::CutShort;
        countPngChunkMetadata(type, png.sliced(dataStart, length), budget);
        at = dataStart + length + kChunkCrcSize;
    }
    return budget.isExceeded() ? PngChunks::MetadataPastBound : PngChunks::WithinBounds;
}

bool isGif(QByteArrayView data)
{
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

// What the decoder allocates for a GIF's first frame, the one picture read:
// the picture at the size of the logical screen (a side of 0 takes the
// frame's extent), even where the reader reports the frame's smaller size
// (it disbelieves a screen side over ten times the frame's), and, when that
// frame asks "restore to previous" (disposal 3, asked by the graphic control
// extension before it), a copy of what the frame covers to restore it
// afterwards: a store of up to the whole screen in 32-bit pixels beside the
// picture, which the reader's allocation limit does not see.
struct GifFirstFrame {
    QSize screen;
    bool keepsRestoreStore = false;
};

// The GIF's first frame as the decoder will read it; nothing for anything
// that is no GIF. Where the blocks before the first frame cannot be read as
// the decoder reads them, whatever it makes of them is reckoned at its
// costliest: a restore store over the screen. The decoder reads the first
// sub-block of a graphic control or application extension by its own count,
// an empty one too (it then takes the bytes after it as another length):
// such an extension is not read as the decoder reads it unless it is as
// long as the decoder expects.
std::optional<GifFirstFrame> gifFirstFrame(QByteArrayView gif)
{
    if (!isGif(gif))
        return std::nullopt;
    constexpr qsizetype kScreenDescriptorEnd = 6 + 7;
    constexpr qsizetype kImageDescriptorLength = 9;
    constexpr uchar kExtension = 0x21;
    constexpr uchar kGraphicControl = 0xF9;
    constexpr uchar kApplication = 0xFF;
    constexpr uchar kImageDescriptor = 0x2C;
    constexpr uchar kTrailer = 0x3B;
    constexpr int kRestoreToPrevious = 3;
    if (gif.size() < kScreenDescriptorEnd)
        return GifFirstFrame();
    const uchar* bytes = bytesOf(gif);
    GifFirstFrame frame{QSize(littleEndian16(bytes + 6), littleEndian16(bytes + 8)), false};
    const GifFirstFrame costliest{frame.screen, true};
    const uchar screenFlags = bytes[10];
    qsizetype at = kScreenDescriptorEnd + ((screenFlags & 0x80) ? 3 * (qsizetype(2) << (screenFlags & 0x07)) : 0);
    int disposal = 0;
    while (at < gif.size()) {
        const uchar block = bytes[at++];
        if (block == kImageDescriptor) {
            if (at + kImageDescriptorLength > gif.size())
                return costliest;
            // Left, top, width and height of the frame.
            if (frame.screen.width() == 0)
                frame.screen.setWidth(littleEndian16(bytes + at) + littleEndian16(bytes + at + 4));
            if (frame.screen.height() == 0)
                frame.screen.setHeight(littleEndian16(bytes + at + 2) + littleEndian16(bytes + at + 6));
            frame.keepsRestoreStore = disposal == kRestoreToPrevious;
            return frame;
        }
        if (block == kTrailer)
            return frame;
        if (block != kExtension || at >= gif.size())
            return costliest;
        const uchar label = bytes[at++];
        const bool isFirstCountedByDecoder = label == kGraphicControl || label == kApplication;
        // Sub-blocks, each a length byte and its bytes, up to an empty one.
        bool isFirstSubBlock = true;
        while (true) {
            if (at >= gif.size())
                return costliest;
            const qsizetype length = bytes[at++];
            if (length == 0) {
                if (isFirstSubBlock && isFirstCountedByDecoder)
                    return costliest;
                break;
            }
            if (at + length > gif.size())
                return costliest;
            if (label == kGraphicControl && isFirstSubBlock) {
                if (length != 4)
                    return costliest;
                disposal = (bytes[at] >> 2) & 0x07;
            }
            isFirstSubBlock = false;
            at += length;
        }
    }
    return frame;
}

qint64 decodedImageBytes(const QSize& size, QImage::Format format)
{
    const int bitsPerPixel = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    return qint64(size.width()) * size.height() * bitsPerPixel / 8;
}

// A JPEG whose header could not be read to its first scan is reckoned as the
// costliest it may be: several scans, every component (one for grey, at most
// four otherwise) at the full size.
qint64 worstJpegCoefficientBufferBytes(const QSize& size, QImage::Format format)
{
    const qint64 components = format == QImage::Format_Grayscale8 ? 1 : 4;
    const qint64 blocks = roundedUpTo(size.width(), 8) / 8 * (roundedUpTo(size.height(), 8) / 8);
    return components * blocks * 64 * 2;
}

// The size a picture is decoded to, as far as its header tells: a GIF's at
// least that of the screen its decoder draws it on.
QSize decodedSize(const QSize& size, const std::optional<GifFirstFrame>& gif)
{
    return gif ? size.expandedTo(gif->screen) : size;
}

qint64 decodingCost(QImageReader& reader, const QSize& size, const QByteArray& imageData,
                    const std::optional<GifFirstFrame>& gif)
{
    const QImage::Format format = reader.imageFormat();
    const std::optional<qint64> coefficients = jpegCoefficientBufferBytes(imageData);
    const QSize decoded = decodedSize(size, gif);
    const qint64 gifRestoreStore = gif && gif->keepsRestoreStore ? decodedImageBytes(decoded, QImage::Format_RGB32) : 0;
    return decodedImageBytes(decoded, format) + gifRestoreStore
        + (coefficients ? *coefficients : worstJpegCoefficientBufferBytes(size, format));
}

} // namespace

QImage decodeUserPicture(const QByteArray& imageData, QString* refusal)
{
    if (imageData.size() > UserPictureBounds::kMaxBytes)
        return refuseUserPicture(refusal, QStringLiteral("The picture is too large: %1 bytes, at most %2 allowed.")
                                              .arg(imageData.size())
                                              .arg(UserPictureBounds::kMaxBytes));
    // Before any decoder reads the header, which inflates the metadata.
    switch (walkPngChunks(isPng(imageData) ? QByteArrayView(imageData) : pngOfIcon(imageData))) {
    case PngChunks::WithinBounds:
        break;
    case PngChunks::MetadataPastBound:
        return refuseUserPicture(refusal, QStringLiteral("The picture is too costly to decode: its PNG text and colour "
                                                         "profile chunks hold more than %1 KiB, at most %1 KiB allowed.")
                                              .arg(UserPictureBounds::kMaxPngMetadataBytes / 1024));
    case PngChunks::CutShort:
        return refuseUserPicture(refusal, QStringLiteral("The picture is not an image."));
    }
    QBuffer buffer;
    buffer.setData(imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return refuseUserPicture(refusal, QStringLiteral("The picture is not an image."));
    if (!isWithinSideBound(size))
        return refuseUserPicture(refusal, tooManyPixelsText(size));
    const qint64 scans = jpegScanCount(imageData);
    if (scans > UserPictureBounds::kMaxJpegScans)
        return refuseUserPicture(refusal, QStringLiteral("The picture is too costly to decode: a JPEG of %1 scans, "
                                                         "at most %2 allowed.")
                                              .arg(scans)
                                              .arg(UserPictureBounds::kMaxJpegScans));
    constexpr qint64 kBudget = qint64(UserPictureBounds::kMaxDecodedMiB) * 1024 * 1024;
    const std::optional<GifFirstFrame> gif = gifFirstFrame(imageData);
    const qint64 cost = decodingCost(reader, size, imageData, gif);
    const QSize decoded = decodedSize(size, gif);
    if (cost > kBudget)
        return refuseUserPicture(refusal, QStringLiteral("The picture is too costly to decode: %1x%2 pixels in this "
                                                         "format take %3 MiB, at most %4 MiB allowed.")
                                              .arg(decoded.width())
                                              .arg(decoded.height())
                                              .arg((cost + 1024 * 1024 - 1) / (1024 * 1024))
                                              .arg(UserPictureBounds::kMaxDecodedMiB));
    // The reader's own bound as well, for a format whose header understates
    // what it decodes to.
    ensureReaderAllocationLimit();
    const QImage image = reader.read();
    if (image.isNull())
        return refuseUserPicture(refusal, QStringLiteral("The picture is not an image."));
    if (!isWithinSideBound(image.size()))
        return refuseUserPicture(refusal, tooManyPixelsText(image.size()));
    return image;
}
