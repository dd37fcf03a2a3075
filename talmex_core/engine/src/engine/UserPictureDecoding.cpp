#include "engine/UserPictureDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>

namespace {

QImage refuseUserPicture(QString* refusal, const QString& text)
{
    if (refusal)
        *refusal = text;
    return QImage();
}

} // namespace

QImage decodeUserPicture(const QByteArray& imageData, QString* refusal)
{
    if (imageData.size() > UserPictureBounds::kMaxBytes)
        return refuseUserPicture(refusal, QStringLiteral("The picture is too large: %1 bytes, at most %2 allowed.")
                                              .arg(imageData.size())
                                              .arg(UserPictureBounds::kMaxBytes));
    QBuffer buffer;
    buffer.setData(imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return refuseUserPicture(refusal, QStringLiteral("The picture is not an image."));
    if (size.width() > UserPictureBounds::kMaxSide || size.height() > UserPictureBounds::kMaxSide)
        return refuseUserPicture(refusal, QStringLiteral("The picture is too large: %1x%2 pixels, at most %3 per side "
                                                         "allowed.")
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(UserPictureBounds::kMaxSide));
    // The decoder's own bound as well, for a format whose header understates
    // what it decodes to.
    reader.setAllocationLimit(UserPictureBounds::kMaxDecodedMiB);
    const QImage image = reader.read();
    if (image.isNull())
        return refuseUserPicture(refusal, QStringLiteral("The picture is not an image."));
    return image;
}
