#pragma once

#include <QByteArray>
#include <QSize>

namespace test_support {

// A GIF89a of the screen size with a global colour table of two: a graphic
// control extension asking the disposal given (3: restore to previous) when
// one is given (0 to 7; -1 for none), then one frame over the whole screen
// whose image data holds no pixel. 42 bytes, however large the screen.
QByteArray emptyFrameGif(const QSize& screen, int disposal);

} // namespace test_support
