// Feeds arbitrary bytes to DataFrame::readFrom as one receive buffer and again
// in two pieces; both ways must take the same frames, and every frame taken must
// encode and decode back to itself.
#include "FuzzSupport.h"
#include "serialization/DataFrame.h"

#include <QList>

using fuzz_support::require;

namespace {

// Takes complete frames off the front of the buffer until readFrom returns a null frame, leaving
// any partial frame in the buffer. frames is taken by value and returned with the new data
// appended, so a second call continues the first call's list.
QList<QByteArray> drain(QByteArray* buffer, int maxDataLength, QList<QByteArray> frames)
{
    for (;;) {
        const qsizetype before = buffer->size();
        const DataFrame frame = DataFrame::readFrom(buffer, maxDataLength);
        require(buffer->size() <= before, "buffer grew");
        if (frame.isNull())
            return frames;
        require(frame.data().size() <= maxDataLength, "frame longer than the maximum");
        frames.append(frame.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz_support::bytesOf(data, size);
    if (input.size() < 2)
        return 0;
    static const int kMaxLengths[] = {0, 3, 16, 64, 8 * 1024 * 1024};
    // The first input byte picks one of five maximum lengths by its value mod 5, including 0.
    const int maxDataLength = kMaxLengths[quint8(input[0]) % 5];
    // Split is 0 to 255. left() with a split past the end takes the whole stream, so the second
    // drain then sees no new bytes.
    const qsizetype split = quint8(input[1]);
    const QByteArray stream = input.mid(2);

    QByteArray whole = stream;
    const QList<QByteArray> atOnce = drain(&whole, maxDataLength, {});

    QByteArray pieces = stream.left(split);
    QList<QByteArray> inPieces = drain(&pieces, maxDataLength, {});
    pieces.append(stream.mid(split));
    // The first drain's frames and leftover carry over, as if the rest of the bytes had just
    // arrived.
    inPieces = drain(&pieces, maxDataLength, inPieces);
    require(atOnce == inPieces, "frames depend on how the bytes arrived");
    require(whole == pieces, "leftover depends on how the bytes arrived");

    for (const QByteArray& frameData : atOnce) {
        // Re-encode each frame; decoding it must give the same data and consume every encoded
        // byte.
        QByteArray encoded = DataFrame(frameData).toByteArray();
        const DataFrame decoded = DataFrame::readFrom(&encoded, maxDataLength);
        require(!decoded.isNull() && decoded.data() == frameData && encoded.isEmpty(), "frame round trip");
    }
    return 0;
}
