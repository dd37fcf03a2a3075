/*
 * Wraps LDAPMessage contents in a definite-length SEQUENCE for sending, and cuts complete
 * SEQUENCEs from the front of a receive buffer. take is called again each time the buffer grows.
 * It removes bytes only when it returns Taken, so after NeedMoreData the same call can simply be
 * retried once more bytes arrive.
 */
#include "impl/LDAPMessageEnvelope.h"

#include "Asn1Length.h"
#include "Asn1Tag.h"
#include "impl/LDAPMessage.h"

namespace ldap_impl {

LDAPMessageEnvelope LDAPMessageEnvelope::fromMessage(const LDAPMessage& message)
{
    return LDAPMessageEnvelope(message.toByteArray());
}

QByteArray LDAPMessageEnvelope::toByteArray() const
{
    // A null envelope gives no bytes at all, not a SEQUENCE of length zero.
    if (m_isNull)
        return QByteArray();
    return asn1SequenceTagBytes + Asn1Length(quint32(m_contents.size())).toByteArray() + m_contents;
}

LDAPMessageEnvelope LDAPMessageEnvelope::take(QByteArray& buffer, TakeOutcome* outcome)
{
    *outcome = TakeOutcome::NeedMoreData;
    if (buffer.isEmpty())
        return LDAPMessageEnvelope();
    if (buffer[0] != asn1SequenceTagBytes[0]) {
        *outcome = TakeOutcome::Malformed;
        return LDAPMessageEnvelope();
    }
    if (buffer.size() < 2)
        return LDAPMessageEnvelope();
    const quint8 firstLengthOctet = quint8(buffer[1]);
    // Long form: the low seven bits count the length octets. 0x82 means two follow, so four bytes
    // must be buffered. 0x80 (indefinite) gives a count of 0 and is Malformed.
    if (firstLengthOctet >= 0x80) {
        const int octetCount = firstLengthOctet & 0x7F;
        if (octetCount < 1 || octetCount > 4) {
            *outcome = TakeOutcome::Malformed;
            return LDAPMessageEnvelope();
        }
        if (buffer.size() < 2 + octetCount)
            return LDAPMessageEnvelope();
    }
    // All length octets are buffered by now, so a null length means undecodable bytes rather than
    // a short buffer.
    const Asn1Length length = Asn1Length::fromByteArray(QByteArrayView(buffer).sliced(1));
    if (length.isNull() || length.value() < 0 || length.value() > kMaxContentsSize) {
        *outcome = TakeOutcome::Malformed;
        return LDAPMessageEnvelope();
    }
    const qsizetype headerSize = 1 + length.encodedSize();
    // For example 0x30 0x82 0x01 0x2C gives headerSize 4 and 300 contents bytes, so 304 bytes must
    // be present.
    if (buffer.size() < headerSize + length.value())
        return LDAPMessageEnvelope();
    LDAPMessageEnvelope envelope(buffer.mid(headerSize, length.value()));
    buffer.remove(0, headerSize + length.value());
    *outcome = TakeOutcome::Taken;
    return envelope;
}

} // namespace ldap_impl
