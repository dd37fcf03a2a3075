#pragma once

#include <QByteArray>
#include <QSize>
#include <Qt>

namespace test_support {

// A PNG of one colour, as Qt's writer makes it.
QByteArray oneColourPng(const QSize& size, Qt::GlobalColor colour);

// One PNG chunk of the kind (four letters) holding the data, with its
// length and checksum.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data);

// The data of a zTXt chunk (keyword, compression method, the text
// compressed) and of an iTXt one (keyword, compression flag and method,
// empty language and translated keyword, the text, compressed when asked).
QByteArray pngCompressedTextData(const QByteArray& keyword, const QByteArray& text);
QByteArray pngInternationalTextData(const QByteArray& keyword, const QByteArray& text, bool isCompressed);

// The PNG with the chunks put in before its first image data chunk, or
// right before its end.
QByteArray withPngChunksBeforeImageData(const QByteArray& png, const QByteArray& chunks);
QByteArray withPngChunksBeforeEnd(const QByteArray& png, const QByteArray& chunks);

// The PNG with the size in its header replaced: what the decoder takes for
// the picture's size.
QByteArray withDeclaredPngSize(const QByteArray& png, const QSize& size);

// An icon file whose one directory entry says 16 by 16 pixels, holding the
// PNG picture, whatever its size.
QByteArray iconHoldingPng(const QByteArray& png);

} // namespace test_support
