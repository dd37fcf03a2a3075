/*
 * Writes SVC and plain video frames as flat ArgList records and reads them back through readRecord
 * with logging turned off. A failed read therefore just returns false and leaves the output as it
 * was. The SVC form writes a layer count, then three values per layer, then the original size. The
 * plain form is nine fixed values.
 */
#include "impl/VideoFrameSerializers.h"

#include "impl/RecordListCodec.h"
#include "video/SvcVideoFrame.h"
#include "video/SvcVideoFrameLayer.h"
#include "video/TalmexVideoFrame.h"

namespace client_server_protocol_impl {

QByteArray SvcVideoFrameSerializer::toByteArray(const SvcVideoFrame& frame)
{
    if (frame.isNull())
        return {};
    ArgList args;
    args.append(frame.sequenceNumber());
    args.append(frame.isKeyFrame());
    // The count comes before the layers, and the reader uses it as its loop bound. Example: two
    // layers give sequenceNumber, isKeyFrame, 2, then size, number and data twice, then
    // originalSize, which is ten values.
    args.append(qint32(frame.layers().size()));
    for (const SvcVideoFrameLayer& layer : frame.layers()) {
        args.append(layer.size());
        args.append(layer.number());
        args.append(layer.encodedData());
    }
    args.append(frame.originalSize());
    return args.toByteArray();
}

bool SvcVideoFrameSerializer::fromByteArray(const QByteArray& bytes, SvcVideoFrame* out)
{
    return readRecord(
        bytes, out,
        [](ArgReader& reader) {
            const qint32 sequenceNumber = reader.readInt32();
            const bool isKeyFrame = reader.readBool();
            const qint32 layerCount = reader.readInt32();
            // The count bounds the loop only together with the data: a missing
            // layer stops it, and nothing is reserved from the count.
            QList<SvcVideoFrameLayer> layers;
            // A negative or zero count reads no layers. A layer whose read fails is not appended,
            // and the error left on the reader later refuses the whole frame.
            for (qint32 i = 0; i < layerCount && !reader.hasError(); ++i) {
                const QSize size = reader.readSize();
                const qint32 number = reader.readInt32();
                const QByteArray encodedData = reader.readByteArray();
                if (!reader.hasError())
                    layers.append(SvcVideoFrameLayer(size, number, encodedData));
            }
            // The original size sits after the layers, so its position depends on the count; a
            // count that disagrees with the data misplaces it.
            const QSize originalSize = reader.readSize();
            if (reader.hasError())
                return SvcVideoFrame();
            return SvcVideoFrame(sequenceNumber, isKeyFrame, layers, originalSize);
        },
        false);
}

QByteArray VideoFrameSerializer::toByteArray(const TalmexVideoFrame& frame)
{
    if (frame.isNull())
        return {};
    ArgList args;
    // The coding format is narrowed to qint8, matching readInt8 in the reader, where fromInt maps
    // it back.
    args.append(qint8(frame.videoCodingFormat().value()));
    args.append(frame.encodedData());
    args.append(frame.streamIndex());
    args.append(frame.isKeyFrame());
    args.append(frame.duration());
    args.append(frame.presentationTimestamp());
    args.append(frame.decompressionTimestamp());
    // The time base travels as a QSize and is read back with readSize.
    args.append(frame.timestampsTimeBase());
    args.append(frame.auxiliaryData());
    return args.toByteArray();
}

bool VideoFrameSerializer::fromByteArray(const QByteArray& bytes, TalmexVideoFrame* out)
{
    // The fields are read in the same order they are written; the false passed at the end turns
    // off readRecord's logging.
    return readRecord(
        bytes, out,
        [](ArgReader& reader) {
            const qint8 videoCodingFormat = reader.readInt8();
            const QByteArray encodedData = reader.readByteArray();
            const qint32 streamIndex = reader.readInt32();
            const bool isKeyFrame = reader.readBool();
            const qint64 duration = reader.readInt64();
            const qint64 presentationTimestamp = reader.readInt64();
            const qint64 decompressionTimestamp = reader.readInt64();
            const QSize timestampsTimeBase = reader.readSize();
            const QByteArray auxiliaryData = reader.readByteArray();
            if (reader.hasError())
                return TalmexVideoFrame();
            return TalmexVideoFrame(VideoCodingFormat::fromInt(videoCodingFormat), encodedData, streamIndex,
                                    isKeyFrame, duration, presentationTimestamp, decompressionTimestamp,
                                    timestampsTimeBase, auxiliaryData);
        },
        false);
}

} // namespace client_server_protocol_impl
