#include "TestJpeg.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace test_support {

QByteArray oneColourJpeg(const QSize& size, Qt::GlobalColor colour, bool isProgressive)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(isProgressive);
    writer.write(image);
    return bytes;
}

QByteArray withLastJpegScanRepeated(const QByteArray& jpeg, int times)
{
    // Entropy-coded data never holds these two pairs: a 0xFF in it is
    // followed by 0x00 or a restart marker.
    const qsizetype end = jpeg.lastIndexOf(QByteArrayLiteral("\xFF\xD9"));
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArrayLiteral("\xFF\xDA"), end);
    if (end < 0 || lastScan < 0)
        return jpeg;
    QByteArray repeated = jpeg.left(end);
    repeated.append(jpeg.mid(lastScan, end - lastScan).repeated(times));
    repeated.append(jpeg.mid(end));
    return repeated;
}

} // namespace test_support
