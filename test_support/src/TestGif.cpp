#include "TestGif.h"

namespace test_support {

namespace {

void appendLittleEndian16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

} // namespace

QByteArray emptyFrameGif(const QSize& screen, const QByteArray& blocksBeforeFrame, const QRect& frame)
{
    QByteArray gif("GIF89a");
    appendLittleEndian16(gif, screen.width());
    appendLittleEndian16(gif, screen.height());
    gif.append("\x80\x00\x00", 3);             // a global colour table of two, background, aspect
    gif.append("\x00\x00\x00\xFF\x0C\xFF", 6); // black, purple
    gif.append(blocksBeforeFrame);
    gif.append('\x2C');
    appendLittleEndian16(gif, frame.left());
    appendLittleEndian16(gif, frame.top());
    appendLittleEndian16(gif, frame.width());
    appendLittleEndian16(gif, frame.height());
    gif.append('\0'); // no local colour table
    // LZW code size 2; one block of a clear code and the end code, no pixel;
    // the trailer.
    gif.append("\x02\x01\x2C\x00\x3B", 5);
    return gif;
}

QByteArray gifGraphicControl(int disposal)
{
    return QByteArray("\x21\xF9\x04", 3).append(char((disposal & 0x07) << 2)).append(4, '\0');
}

QByteArray emptyFrameGif(const QSize& screen, int disposal)
{
    return emptyFrameGif(screen, disposal >= 0 ? gifGraphicControl(disposal) : QByteArray(), QRect(QPoint(0, 0), screen));
}

} // namespace test_support
