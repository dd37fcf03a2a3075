#pragma once

#include <QByteArray>

namespace test_support {

// The JPEG with its last scan written again, times more: a file the decoder
// passes over once a scan, at a few bytes a scan.
QByteArray withLastJpegScanRepeated(const QByteArray& jpeg, int times);

} // namespace test_support
