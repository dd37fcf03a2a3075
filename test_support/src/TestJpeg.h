#pragma once

#include <QByteArray>
#include <QSize>
#include <Qt>

namespace test_support {

// A JPEG of one colour, as Qt's writer makes it: progressive (a scan a pass
// of the decoder over the whole picture) or sequential.
QByteArray oneColourJpeg(const QSize& size, Qt::GlobalColor colour, bool isProgressive);

// The JPEG with its last scan written again, times more: a file the decoder
// passes over once a scan, at a few bytes a scan.
QByteArray withLastJpegScanRepeated(const QByteArray& jpeg, int times);

} // namespace test_support
