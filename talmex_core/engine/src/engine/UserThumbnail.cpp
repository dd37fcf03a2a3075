#include "engine/UserThumbnail.h"

#include "engine/UserPictureDecoding.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <vector>

namespace {

constexpr int kThumbnailSide = 64;
// The rows of the picture converted at a time while it is averaged down.
constexpr int kRowsPerBand = 64;

// The picture scaled down to the thumbnail's size, each of the thumbnail's
// pixels the average of the picture's pixels it covers. The picture is read
// a band of rows at a time, each band converted to 32-bit premultiplied
// pixels on its own, so that however the picture is stored, no full-size
// copy of it is made (scaling the whole image would first convert all of it:
// as much memory again as the decoded picture). Both sides at least the
// thumbnail's.
QImage averagedDown(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    struct Sum {
        quint64 alpha = 0, red = 0, green = 0, blue = 0, pixels = 0;
    };
    std::vector<Sum> sums(size_t(kThumbnailSide) * kThumbnailSide);
    std::vector<int> columnOf(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columnOf[size_t(x)] = int(qint64(x) * kThumbnailSide / width);
    for (int top = 0; top < height; top += kRowsPerBand) {
        const int rows = std::min(kRowsPerBand, height - top);
        // A view of the band's rows, converted into a band of its own.
        QImage band(picture.constScanLine(top), width, rows, picture.bytesPerLine(), picture.format());
        if (picture.colorCount() > 0)
            band.setColorTable(picture.colorTable());
        band.convertTo(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < rows; ++y) {
            Sum* sumRow = sums.data() + size_t(qint64(top + y) * kThumbnailSide / height) * kThumbnailSide;
            const auto* pixels = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                Sum& sum = sumRow[columnOf[size_t(x)]];
                const QRgb pixel = pixels[x];
                sum.alpha += quint64(qAlpha(pixel));
                sum.red += quint64(qRed(pixel));
                sum.green += quint64(qGreen(pixel));
                sum.blue += quint64(qBlue(pixel));
                ++sum.pixels;
            }
        }
    }
    QImage thumbnail(kThumbnailSide, kThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kThumbnailSide; ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(thumbnail.scanLine(y));
        for (int x = 0; x < kThumbnailSide; ++x) {
            const Sum& sum = sums[size_t(y) * kThumbnailSide + size_t(x)];
            const auto average = [&](quint64 total) { return int((total + sum.pixels / 2) / sum.pixels); };
            pixels[x] = qRgba(average(sum.red), average(sum.green), average(sum.blue), average(sum.alpha));
        }
    }
    return thumbnail;
}

} // namespace

QByteArray makeUserThumbnail(const QImage& picture)
{
    if (picture.isNull())
        return QByteArray();
    // A picture narrower or lower than the thumbnail is small however it is
    // stored: scaled whole.
    const QImage scaled = picture.width() >= kThumbnailSide && picture.height() >= kThumbnailSide
        ? averagedDown(picture)
        : picture.scaled(kThumbnailSide, kThumbnailSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPEG", -1))
        return QByteArray();
    return bytes;
}

QByteArray makeUserThumbnail(const QByteArray& imageData)
{
    return makeUserThumbnail(decodeUserPicture(imageData));
}
