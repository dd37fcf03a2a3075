// Feeds arbitrary bytes to the BER reader, the LDAP message reader and the
// stream cutter. Nothing may crash or read out of bounds, and what is
// accepted must be consistent: a parsed run is its own bytes, every integer
// read re-encodes to the same value, and the stream cutter only ever takes
// bytes from the front of its buffer.
#include "../../../qtaux/qtaux_core/fuzz/FuzzSupport.h"

#include "Asn1ArgList.h"
#include "impl/LDAPMessage.h"
#include "impl/LDAPMessageEnvelope.h"

using fuzz_support::require;

namespace {

void readEveryElement(const Asn1ArgList& list, int depth)
{
    for (int i = 0; i < list.count(); ++i) {
        int integer = 0;
        if (list.getInteger(i, &integer)) {
            Asn1ArgList again;
            int back = 0;
            require(Asn1ArgList::fromByteArray(QByteArray("\x02", 1) + char(Asn1ArgList::integerContents(integer).size())
                                                   + Asn1ArgList::integerContents(integer),
                                               &again)
                        && again.getInteger(0, &back) && back == integer,
                    "integer round trip");
        }
        QByteArray bytes;
        QString text;
        list.getOctetString(i, &bytes);
        list.getOctetString(i, &text);
        list.getEnumerated(i, &integer);
        QByteArray raw;
        require(list.getRaw(i, true, &raw), "every parsed element has its bytes");
        list.getRaw(i, false, &raw);
        Asn1ArgList inner;
        if (depth < 8 && (list.getSequence(i, &inner) || list.getSet(i, &inner)))
            readEveryElement(inner, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz_support::bytesOf(data, size);

    Asn1ArgList list;
    if (Asn1ArgList::fromByteArray(input, &list)) {
        require(list.toByteArray() == input, "a parsed run is its own bytes");
        readEveryElement(list, 0);
    }

    ldap_impl::LDAPMessage::DecodeOutcome outcome;
    const auto message = ldap_impl::LDAPMessage::createFromByteArray(input, &outcome);
    require((message != nullptr) == (outcome == ldap_impl::LDAPMessage::DecodeOutcome::Decoded), "outcome");
    if (message)
        require(!message->isNull() && message->type() >= 0, "decoded messages are not null");

    QByteArray buffer = input;
    for (;;) {
        const QByteArray before = buffer;
        ldap_impl::LDAPMessageEnvelope::TakeOutcome takeOutcome;
        const auto envelope = ldap_impl::LDAPMessageEnvelope::take(buffer, &takeOutcome);
        if (takeOutcome != ldap_impl::LDAPMessageEnvelope::TakeOutcome::Taken) {
            require(buffer == before, "a refused take leaves the buffer");
            break;
        }
        require(before.endsWith(buffer) && buffer.size() < before.size(), "take cuts from the front");
        require(before.mid(before.size() - buffer.size() - envelope.contents().size()).startsWith(envelope.contents()),
                "contents end where the rest begins");
        ldap_impl::LDAPMessage::createFromByteArray(envelope.contents());
    }
    return 0;
}
