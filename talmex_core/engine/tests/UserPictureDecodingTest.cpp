// A PNG's text chunks and colour profile are measured, their compressed ones
// inflated only as far as the bound, before any decoder reads the picture:
// the decoder inflates and keeps every one of them while it reads the
// header, a few KiB each inflating to megabytes.
#include "engine/UserPictureDecoding.h"

#include "TestGif.h"
#include "TestPng.h"

#include <QSize>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using namespace test_support;

constexpr qsizetype kBound = UserPictureBounds::kMaxPngMetadataBytes;

QByteArray smallPng()
{
    return oneColourPng(QSize(64, 64), Qt::darkMagenta);
}

// A zTXt chunk whose few KiB inflate to the bytes given.
QByteArray compressedTextChunk(qsizetype inflatedBytes)
{
    return pngChunk("zTXt", pngCompressedTextData("Comment", QByteArray(inflatedBytes, 'a')));
}

QByteArray colourProfileChunk(qsizetype inflatedBytes)
{
    return pngChunk("iCCP", pngCompressedTextData("profile", QByteArray(inflatedBytes, '\x11')));
}

// The data of the PNG's first chunk of the kind; empty when it has none.
QByteArray firstChunkData(const QByteArray& png, const QByteArray& type)
{
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type)
            return png.mid(at + 8, length);
        at += 12 + length;
    }
    return {};
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The animated PNG of two frames of the picture, its default image the
// first; the chunks given come between the frames, after the image data.
QByteArray animatedPng(const QByteArray& png, const QByteArray& chunksBetweenFrames)
{
    const QByteArray header = firstChunkData(png, "IHDR");
    const auto frameControl = [&](quint32 sequence) {
        // Sequence, size, offset, a delay of 1/10 s, no disposal or blending.
        return pngChunk("fcTL", bigEndian(sequence) + header.left(8) + bigEndian(0) + bigEndian(0)
                                    + QByteArray::fromHex("0001000a") + QByteArray(2, '\0'));
    };
    const QByteArray animated = withPngChunksBeforeImageData(
        png, pngChunk("acTL", bigEndian(2) + bigEndian(0)) + frameControl(0));
    return withPngChunksBeforeEnd(animated, chunksBetweenFrames + frameControl(1)
                                                + pngChunk("fdAT", bigEndian(2) + firstChunkData(png, "IDAT")));
}

// The PNG with the chunks right after its signature, before its header.
QByteArray withPngChunksBeforeHeader(const QByteArray& png, const QByteArray& chunks)
{
    return png.left(8) + chunks + png.mid(8);
}

QString refusalOf(const QByteArray& picture, bool* isDecoded = nullptr)
{
    QString refusal;
    const QImage image = decodeUserPicture(picture, &refusal);
    if (isDecoded)
        *isDecoded = !image.isNull();
    return refusal;
}

TEST(UserPictureDecodingTest, PngMetadataBeyondTheBoundIsRefusedBeforeDecoding)
{
    // Almost all that the decoder's own limit lets one chunk inflate to.
    const QByteArray largestChunk = compressedTextChunk(7 * 1024 * 1024);
    const QByteArray overBound = compressedTextChunk(kBound + 1);
    const struct {
        const char* what;
        QByteArray picture;
    } rows[] = {
        {"20 compressed text chunks of megabytes each", withPngChunksBeforeImageData(smallPng(), largestChunk.repeated(20))},
        {"one compressed text chunk just past the bound", withPngChunksBeforeImageData(smallPng(), overBound)},
        {"the same after the image data", withPngChunksBeforeEnd(smallPng(), overBound)},
        {"chunks within the bound one by one, past it together",
         withPngChunksBeforeImageData(smallPng(), compressedTextChunk(kBound / 2).repeated(3))},
        {"compressed international text",
         withPngChunksBeforeImageData(
             smallPng(), pngChunk("iTXt", pngInternationalTextData("XML:com.adobe.xmp", QByteArray(kBound + 1, 'x'), true)))},
        {"plain international text",
         withPngChunksBeforeImageData(
             smallPng(), pngChunk("iTXt", pngInternationalTextData("XML:com.adobe.xmp", QByteArray(kBound + 1, 'x'), false)))},
        {"plain text chunks", withPngChunksBeforeImageData(smallPng(), pngChunk("tEXt", "Comment" + QByteArray(1, '\0')
                                                                                             + QByteArray(kBound / 4, 'x'))
                                                                              .repeated(5))},
        {"a colour profile", withPngChunksBeforeImageData(smallPng(), colourProfileChunk(kBound + 1))},
        // Refused by its metadata before its size is read, which inflated it.
        {"a picture past the bound of a side",
         withDeclaredPngSize(withPngChunksBeforeImageData(smallPng(), largestChunk.repeated(20)), QSize(8193, 8193))},
        {"an icon holding such a PNG", iconHoldingPng(withPngChunksBeforeImageData(smallPng(), overBound))},
        {"text before the header", withPngChunksBeforeHeader(smallPng(), overBound)},
        {"text between the frames of an animation", animatedPng(smallPng(), overBound)},
        {"text between image data chunks",
         withPngChunksBeforeImageData(smallPng(), pngChunk("IDAT", {}) + overBound)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool isDecoded = true;
        const QString refusal = refusalOf(row.picture, &isDecoded);
        EXPECT_FALSE(isDecoded);
        EXPECT_EQ(refusal, QStringLiteral("The picture is too costly to decode: its PNG text and colour profile chunks "
                                          "hold more than 1024 KiB, at most 1024 KiB allowed."));
    }
}

TEST(UserPictureDecodingTest, PngMetadataWithinTheBoundIsDecoded)
{
    const QByteArray ordinary = pngChunk("tEXt", "Software" + QByteArray(1, '\0') + "an editor")
        + compressedTextChunk(100 * 1024)
        + pngChunk("iTXt", pngInternationalTextData("XML:com.adobe.xmp", QByteArray(200 * 1024, 'x'), false))
        + colourProfileChunk(3 * 1024);
    const struct {
        const char* what;
        QByteArray picture;
    } rows[] = {
        {"the metadata an editor writes", withPngChunksBeforeImageData(smallPng(), ordinary)},
        {"text up to near the bound", withPngChunksBeforeImageData(smallPng(), compressedTextChunk(kBound - 4096))},
        {"text after the image data", withPngChunksBeforeEnd(smallPng(), compressedTextChunk(kBound / 2))},
        {"an icon holding such a PNG", iconHoldingPng(withPngChunksBeforeImageData(smallPng(), ordinary))},
        {"an animation", animatedPng(smallPng(), ordinary)},
        // Nothing after the end is read.
        {"text after the end", smallPng() + compressedTextChunk(kBound * 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool isDecoded = false;
        EXPECT_EQ(refusalOf(row.picture, &isDecoded), QString());
        EXPECT_TRUE(isDecoded);
    }
}

TEST(UserPictureDecodingTest, MalformedPngChunksAreRefusedOrLeftToTheDecoder)
{
    const QByteArray png = smallPng();
    const QByteArray brokenStream = pngChunk("zTXt", "Comment" + QByteArray(2, '\0') + QByteArray(5000, '\x7f'));
    const QByteArray cutStream =
        pngChunk("zTXt", pngCompressedTextData("Comment", QByteArray(kBound * 4, 'a')).chopped(100));
    const QString metadataRefusal = QStringLiteral("The picture is too costly to decode: its PNG text and colour "
                                                   "profile chunks hold more than 1024 KiB, at most 1024 KiB allowed.");
    const QString notAnImage = QStringLiteral("The picture is not an image.");
    const struct {
        const char* what;
        QByteArray picture;
        QString refusal;
    } rows[] = {
        // Dropped by the decoder, which decodes the rest.
        {"a compressed chunk that is no zlib stream", withPngChunksBeforeImageData(png, brokenStream), QString()},
        {"a keyword without its end", withPngChunksBeforeImageData(png, pngChunk("zTXt", QByteArray(300, 'k'))),
         QString()},
        {"an international text without its language's end",
         withPngChunksBeforeImageData(png, pngChunk("iTXt", "k" + QByteArray(3, '\0') + "en")), QString()},
        // Its beginning inflates past the bound all the same.
        {"a compressed stream cut short", withPngChunksBeforeImageData(png, cutStream), metadataRefusal},
        // The decoder would pass over the 2 GiB claimed, some 25 seconds for
        // a text chunk, before it found the data too short.
        {"a text chunk claiming more bytes than follow",
         png.left(33) + QByteArray::fromHex("7fffffff7a545874") + "Comment", notAnImage},
        {"a suggested palette claiming more bytes than follow",
         png.left(33) + QByteArray::fromHex("0fffffff73504c54") + "palette", notAnImage},
        {"a text chunk claiming 4 GiB", png.left(33) + QByteArray::fromHex("ffffffff7a545874") + "Comment", notAnImage},
        {"a text chunk claiming its own bytes and a checksum's more",
         png.left(33) + bigEndian(20) + "zTXt" + "Comment" + QByteArray(2, '\0'), notAnImage},
        {"a PNG cut in its image data", png.chopped(20), notAnImage},
        {"a PNG cut in a chunk's length", png.left(35), notAnImage},
        {"the signature alone", png.left(8), notAnImage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool isDecoded = false;
        EXPECT_EQ(refusalOf(row.picture, &isDecoded), row.refusal);
        EXPECT_EQ(isDecoded, row.refusal.isNull());
    }
}

} // namespace

// A GIF frame asking "restore to previous" makes the decoder keep a copy of
// the screen beside the picture: counted in the cost, so the largest screen
// is refused with it, before anything is decoded, and taken without it.
TEST(UserPictureDecodingTest, AGifsRestoreToPreviousStoreCountsInItsCost)
{
    constexpr int kSide = UserPictureBounds::kMaxSide;
    EXPECT_EQ(emptyFrameGif(QSize(kSide, kSide), 3).size(), 42);
    EXPECT_TRUE(refusalOf(emptyFrameGif(QSize(kSide, kSide), 3)).contains(QStringLiteral("too costly to decode")));
    // A graphic control extension whose length is not the decoder's: refused
    // whatever the decoder makes of it.
    QByteArray oddControl = emptyFrameGif(QSize(kSide, kSide), 1);
    oddControl[21] = '\x02';
    EXPECT_FALSE(refusalOf(oddControl).isEmpty());
    // A small screen leaves room for the store.
    bool isDecoded = false;
    EXPECT_EQ(refusalOf(emptyFrameGif(QSize(64, 64), 3), &isDecoded), QString());
    EXPECT_TRUE(isDecoded);
    for (int disposal : {-1, 1, 2}) {
        EXPECT_EQ(refusalOf(emptyFrameGif(QSize(64, 64), disposal), &isDecoded), QString()) << disposal;
        EXPECT_TRUE(isDecoded) << disposal;
    }
}

// The check reads a GIF's blocks as its decoder does: a graphic control or
// application extension whose first sub-block is empty (the decoder reads
// one by its own count and takes the next byte as a length) is reckoned at
// its costliest, and a frame on a screen over ten times its height is
// reckoned on the screen, which the decoder draws it on, not on the frame's
// size, which the reader reports.
TEST(UserPictureDecodingTest, AGifIsReckonedOnTheScreenItsDecoderDrawsOn)
{
    constexpr int kSide = UserPictureBounds::kMaxSide;
    const QSize screen(kSide, kSide);
    const QByteArray hiddenExtension = QByteArray("\x21\x01\x1F", 3) + QByteArray(32, '\0');
    const QRect whole(QPoint(0, 0), screen);
    const struct {
        const char* name;
        QByteArray gif;
    } rows[] = {
        {"graphic control of no length", emptyFrameGif(screen, QByteArray("\x21\xF9\x00", 3) + hiddenExtension, whole)},
        {"application extension of no length",
         emptyFrameGif(screen, QByteArray("\x21\xFF\x00", 3) + hiddenExtension + gifGraphicControl(1), whole)},
        {"a low frame", emptyFrameGif(screen, gifGraphicControl(3), QRect(0, 0, kSide, 100))},
        {"a narrow frame", emptyFrameGif(screen, gifGraphicControl(3), QRect(0, 0, 100, kSide))},
    };
    for (const auto& row : rows) {
        bool isDecoded = false;
        EXPECT_EQ(refusalOf(row.gif, &isDecoded), QStringLiteral("The picture is too costly to decode: 8192x8192 pixels in "
                                                                 "this format take 512 MiB, at most 256 MiB allowed."))
            << row.name;
        EXPECT_FALSE(isDecoded) << row.name;
    }
    // The same frames on a small screen are taken.
    bool isDecoded = false;
    EXPECT_EQ(refusalOf(emptyFrameGif(QSize(640, 640), gifGraphicControl(3), QRect(0, 0, 640, 10)), &isDecoded), QString());
    EXPECT_TRUE(isDecoded);
}
