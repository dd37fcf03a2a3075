#pragma once

#include <QByteArray>

class QImage;

// A user's thumbnail: the 64 by 64 JPEG of its picture. Making one decodes the
// whole picture, which for the largest pictures takes seconds, so it is made
// on the pictures' thread pool, never on the main thread. Both functions are
// safe on any thread: they touch nothing but their arguments.

// The thumbnail of a decoded picture; empty bytes when the image is null.
QByteArray makeUserThumbnail(const QImage& picture);
// The thumbnail of a picture's file, decoded within the pictures' bounds;
// empty bytes when it does not decode.
QByteArray makeUserThumbnail(const QByteArray& imageData);
