#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Every user picture is decoded within the same bounds, wherever it came from
// (a client, the directory server, the initial data): its size in pixels is
// read from its header first, so a small file that claims a huge image costs
// neither the memory nor the time of decoding it. What the decoder would need
// for the claimed size, its own buffers included, is reckoned from the header
// before decoding; the size that comes out is checked again, since a
// container (an icon) may hold a larger image than its directory says.
struct UserPictureBounds {
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 8192;
    // What decoding one picture may take, in MiB, the decoded image and the
    // decoder's own buffers together: the largest picture, kMaxSide by
    // kMaxSide, decoded with 32-bit pixels (256 MiB).
    static constexpr int kMaxDecodedMiB = int(qint64(kMaxSide) * kMaxSide * 4 / (1024 * 1024));
    // The scans a JPEG may have: the decoder passes over the whole picture
    // once a scan, so a file of thousands of tiny scans would hold a thread
    // for minutes. Encoders write a dozen or two; beyond this it is refused
    // before it is decoded.
    static constexpr int kMaxJpegScans = 128;
    // What a PNG's text chunks (tEXt, zTXt, iTXt) and colour profile (iCCP)
    // may hold together, inflated. The decoder inflates and keeps every one
    // of them while it reads the header, before a pixel or the picture's
    // size is known, and a few KiB of a compressed chunk inflate to
    // megabytes; pictures carry a few KiB of such text. The chunks are
    // counted, and their compressed ones inflated, only up to this bound
    // before any decoder runs; beyond it the picture is refused. A PNG inside
    // an icon is checked the same way.
    static constexpr qsizetype kMaxPngMetadataBytes = 1024 * 1024;
};

// The picture decoded; a null image when it is no image or lies beyond the
// bounds, and then *refusal (when given) says why, for the person who sent it.
// Safe on any thread: it touches nothing but its arguments.
QImage decodeUserPicture(const QByteArray& imageData, QString* refusal = nullptr);

