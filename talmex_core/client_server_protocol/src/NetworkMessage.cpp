#include "NetworkMessage.h"

#include "impl/MessageRegistry.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/RawBytes.h"
#include "serialization/RawBytesReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>

namespace client_server_protocol {

namespace {

std::atomic<qint32> g_nextRequestId{1};

// qCompress's form (the length, big-endian, then a zlib stream at the
// default level), made with one deflate state per thread that is reset for
// each message: setting a state up costs a quarter of a megabyte, freshly
// faulted in, more than compressing a small answer such as the handshake's.
QByteArray compressArgs(const QByteArray& data)
{
    struct Deflater {
        Deflater() { isReady = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
        ~Deflater()
        {
            if (isReady)
                deflateEnd(&stream);
        }
        z_stream stream{};
        bool isReady = false;
    };
    thread_local Deflater deflater;
    if (!deflater.isReady || data.isEmpty() || deflateReset(&deflater.stream) != Z_OK)
        return qCompress(data);
    z_stream& stream = deflater.stream;
    const uLong bound = deflateBound(&stream, uLong(data.size()));
    QByteArray out(4 + qsizetype(bound), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + 4);
    stream.avail_out = uInt(bound);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return qCompress(data);
    out.resize(4 + qsizetype(stream.total_out));
    return out;
}

// The 4-byte big-endian length in front of a qCompress body.
constexpr qsizetype kCompressedLengthSize = 4;

// Inflates a qCompress body into exactly the length it announces. Refuses,
// before allocating, a length above maxSize, and refuses a stream that does
// not inflate to exactly that length.
bool inflateCompressedArgs(const QByteArray& compressed, QByteArray* args, qint64 maxSize)
{
    if (compressed.size() < kCompressedLengthSize) {
        qCritical() << "Compressed args too short:" << compressed.size();
        return false;
    }
    const quint32 announced = qFromBigEndian<quint32>(compressed.constData());
    // qCompress writes empty input as its zero length alone, with no stream.
    if (announced == 0 && compressed.size() == kCompressedLengthSize) {
        *args = QByteArray();
        return true;
    }
    if (qint64(announced) > maxSize) {
        qCritical() << "Compressed args announce too many bytes:" << announced;
        return false;
    }
    QByteArray inflated(qsizetype(announced), Qt::Uninitialized);
    uLongf inflatedSize = announced;
    const int status = ::uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                                    reinterpret_cast<const Bytef*>(compressed.constData()) + kCompressedLengthSize,
                                    uLong(compressed.size() - kCompressedLengthSize));
    if (status != Z_OK) {
        qCritical() << "Cannot uncompress args, zlib status:" << status;
        return false;
    }
    if (inflatedSize != announced) {
        qCritical() << "Uncompressed args size" << inflatedSize << "differs from the announced" << announced;
        return false;
    }
    *args = inflated;
    return true;
}

} // namespace

NetworkMessage* NetworkMessage::clone() const
{
    if (const MessageClassInfo* info = MessageRegistry::find(m_type))
        return info->clone(*this);
    switch (m_type.value()) {
    case NetworkMessageType::Unknown:
        qCritical() << "Unknown is unexpected";
        return nullptr;
    case NetworkMessageType::NetworkMessageWithCompressedArgsDataMark:
        qCritical() << "NetworkMessageWithCompressedArgsDataMark is unexpected";
        return nullptr;
    default:
        qCritical() << "Unhandled case:" << QString::number(m_type.value());
        return nullptr;
    }
}

void NetworkMessage::writeArgsAhead()
{
    m_argsWrittenAhead = toArgs().toByteArray();
    m_hasArgsWrittenAhead = true;
}

qsizetype NetworkMessage::argsByteSize() const
{
    return m_hasArgsWrittenAhead ? m_argsWrittenAhead.size() : toArgs().toByteArray().size();
}

QByteArray NetworkMessage::toByteArray(bool isCompressionAllowed) const
{
    QByteArray args = m_hasArgsWrittenAhead ? m_argsWrittenAhead : toArgs().toByteArray();
    QByteArray result;
    if (isCompressionAllowed && m_type.isCompressible() && args.size() > CompressionThreshold) {
        RawBytes::appendInt16(&result, NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
        args = compressArgs(args);
    }
    result.reserve(result.size() + 2 + args.size());
    RawBytes::appendInt16(&result, m_type.value());
    RawBytes::appendByteArray(&result, args);
    return result;
}

NetworkMessage* NetworkMessage::createFromByteArray(const QByteArray& bytes, qint64 maxArgsSize)
{
    RawBytesReader reader(&bytes);
    quint16 word = 0;
    if (!reader.read(&word)) {
        qCritical() << "Cannot read quint16 from serializedNetworkMessage";
        return nullptr;
    }
    const bool isCompressed = word == quint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
    if (isCompressed && !reader.read(&word)) {
        qCritical() << "Cannot read quint16 from serializedNetworkMessage";
        return nullptr;
    }
    const NetworkMessageType type = NetworkMessageType::fromInt(word);
    if (type == NetworkMessageType::Unknown) {
        qCritical() << "Unexpected typeValue=" << word;
        return nullptr;
    }
    if (type == NetworkMessageType::NetworkMessageWithCompressedArgsDataMark) {
        qCritical() << "NetworkMessageWithCompressedArgsDataMark is unexpected";
        return nullptr;
    }
    // A type no writer compresses (pictures, audio and video frames) travels
    // whole in one frame: a compressed form of it announcing more than a
    // frame carries is refused before it is inflated, which holds the media
    // it carries, records included, to their bound.
    const qint64 argsBound = type.isCompressible() ? maxArgsSize : qMin<qint64>(maxArgsSize, MaxFrameDataLength);
    QByteArray argBytes = reader.readAll();
    if (isCompressed && !inflateCompressedArgs(argBytes, &argBytes, argsBound))
        return nullptr;
    if (argBytes.size() > argsBound) {
        qCritical() << "Args of" << argBytes.size() << "bytes exceed the bound of" << argsBound;
        return nullptr;
    }
    const MessageClassInfo* info = MessageRegistry::find(type);
    if (info == nullptr) {
        qCritical() << "Unhandled case:" << QString::number(type.value());
        return nullptr;
    }
    ArgList args;
    if (!ArgList::fromByteArray(argBytes, &args, MaxArgsValueCount)) {
        qCritical() << "Cannot create args";
        return nullptr;
    }
    NetworkMessage* message = info->decode(args);
    if (message == nullptr) {
        qCritical().noquote() << "Cannot create" << type.name() << "from QByteArray";
        return nullptr;
    }
    return message;
}

qint64 NetworkMessage::decodingCost(const QByteArray& head, qint64 size, qint64 maxArgsSize)
{
    // The arguments once decoded, and the index of their values, take up to
    // twice their bytes; the arguments themselves once more.
    constexpr qint64 kDecodedBytesPerArgsByte = 3;
    constexpr qint64 kTypeWordSize = 2;
    if (head.size() < std::min<qint64>(size, DecodingCostHeadSize))
        return -1;
    qint64 argsSize = std::max<qint64>(0, size - kTypeWordSize);
    if (size >= DecodingCostHeadSize
        && qFromLittleEndian<quint16>(head.constData())
            == quint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark)) {
        const qint64 announced = qFromBigEndian<quint32>(head.constData() + 2 * kTypeWordSize);
        argsSize = announced <= maxArgsSize ? announced : 0;
    }
    return size + kDecodedBytesPerArgsByte * argsSize;
}

qint32 Request::nextRequestId()
{
    return g_nextRequestId.fetch_add(1);
}

QString Response::toString() const
{
    ToStringBuilder builder(QStringLiteral("Response"));
    builder.add(QStringLiteral("m_isNull"), isNull());
    builder.add(QStringLiteral("m_requestId"), m_requestId);
    builder.add(QStringLiteral("m_error"), m_error.toString());
    return builder.toString();
}

QByteArray userSessionIdHash(const QByteArray& userSessionId)
{
    return QCryptographicHash::hash(userSessionId, QCryptographicHash::Sha1).left(16);
}

} // namespace client_server_protocol
