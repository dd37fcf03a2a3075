#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

namespace test_support {

// A GIF89a of the screen size with a global colour table of two (black, and
// a purple whose green byte, 0x0C, read as a graphic control's flags asks
// disposal 3), the blocks given (extensions), then one frame over the place
// given whose image data holds no pixel.
QByteArray emptyFrameGif(const QSize& screen, const QByteArray& blocksBeforeFrame, const QRect& frame);

// A graphic control extension asking the disposal given (0 to 7; 3: restore
// to previous), with no delay and no transparency.
QByteArray gifGraphicControl(int disposal);

// emptyFrameGif() over the whole screen, after a graphic control extension
// asking the disposal given when one is given (-1 for none). 42 bytes,
// however large the screen.
QByteArray emptyFrameGif(const QSize& screen, int disposal);

} // namespace test_support
