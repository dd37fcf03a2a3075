#include "engine/UserThumbnail.h"

#include "engine/UserPictureDecoding.h"

#include <QBuffer>
#include <QImage>

namespace {

constexpr int kThumbnailSide = 64;

} // namespace

QByteArray makeUserThumbnail(const QImage& picture)
{
    if (picture.isNull())
        return QByteArray();
    const QImage scaled =
        picture.scaled(kThumbnailSide, kThumbnailSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
