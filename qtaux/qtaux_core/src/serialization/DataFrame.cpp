/*
 * Builds and parses stream frames. toByteArray writes the signature, length and checksum header in
 * front of the data. readFrom scans a receive buffer for the signature, checks the header and the
 * checksum, and cuts out the frame. On the way it resynchronises past garbage and damaged frames.
 */
#include "serialization/DataFrame.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char kSignatureText[] = "ZEZAZIZ:";
// Eight bytes, without the literal's terminating null; the length field follows at offset 8 and
// the checksum at offset 12.
constexpr qsizetype kSignatureSize = sizeof(kSignatureText) - 1;

} // namespace

const QByteArray& DataFrame::signature()
{
    // Refers to the constant text without copying it, and is built once on first use.
    static const QByteArray bytes = QByteArray::fromRawData(kSignatureText, kSignatureSize);
    return bytes;
}

DataFrame::DataFrame(const QByteArray& data)
    : m_isNull(false)
    , m_data(data)
{
}

qint32 DataFrame::checksum(const char* data, qint64 size)
{
    quint32 h = 0;
    for (qint64 i = 0; i < size; ++i)
        h = h * 31u + quint32(qint32(qint8(data[i])));
    return qint32(h);
}

QByteArray DataFrame::toByteArray() const
{
    QByteArray bytes(HeaderSize + m_data.size(), Qt::Uninitialized);
    char* p = bytes.data();
    std::memcpy(p, kSignatureText, kSignatureSize);
    qToLittleEndian<qint32>(qint32(m_data.size()), p + 8);
    qToLittleEndian<qint32>(checksum(m_data.constData(), m_data.size()), p + 12);
    std::memcpy(p + HeaderSize, m_data.constData(), size_t(m_data.size()));
    return bytes;
}

DataFrame DataFrame::readFrom(QByteArray* buffer, int maxDataLength)
{
    // One loop for every way back to the search: a bad length drops the bad
    // signature only, a bad checksum drops the whole frame, and the search goes
    // on in the same buffer so frames behind the damage are not held back.
    while (!buffer->isEmpty()) {
        const qsizetype index = buffer->indexOf(signature());
        if (index < 0)
            return DataFrame();
        if (index > 0) {
            qCritical() << "Data frame signature " << signature() << " found at index" << index
                        << " while expected at zero index. All previous data will be ignored.";
            // Bytes in front of the signature are discarded so the header can be read from offset
            // zero.
            buffer->remove(0, index);
        }
        if (buffer->size() < HeaderSize)
            return DataFrame();

        const char* header = buffer->constData();
        const qint32 dataLength = qFromLittleEndian<qint32>(header + 8);
        const qint32 expectedChecksum = qFromLittleEndian<qint32>(header + 12);
        if (dataLength < 0 || dataLength > maxDataLength) {
            qCritical() << "Invalid dataLength:" << dataLength;
            // Only the signature is dropped, because a real frame may begin inside the bytes the
            // bad length claimed.
            buffer->remove(0, kSignatureSize);
            continue;
        }
        // An incomplete frame stays in the buffer for the next call.
        if (buffer->size() < HeaderSize + qsizetype(dataLength))
            return DataFrame();

        const QByteArray data = buffer->mid(HeaderSize, dataLength);
        // The frame is removed before the checksum is compared, so a damaged frame is consumed and
        // never retried.
        buffer->remove(0, HeaderSize + dataLength);
        const qint32 actualChecksum = checksum(data.constData(), data.size());
        if (actualChecksum == expectedChecksum)
            return DataFrame(data);
        qCritical() << "Wrong checksum:" << actualChecksum << ", while" << expectedChecksum << "expected";
    }
    return DataFrame();
}
