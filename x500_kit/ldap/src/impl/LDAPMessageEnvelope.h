#pragma once

#include <QByteArray>

namespace ldap_impl {

class LDAPMessage;

// The framing of one LDAPMessage on the wire: a SEQUENCE (0x30) with a
// definite length around the message's contents.
class LDAPMessageEnvelope {
public:
    enum class TakeOutcome { Taken, NeedMoreData, Malformed };

    // The largest message accepted from a server. Directory entries carry
    // pictures, so this is generous; anything larger breaks the connection
    // rather than filling memory.
    static constexpr qint32 kMaxContentsSize = 32 * 1024 * 1024;
    // Tag plus the longest supported length form.
    static constexpr qint32 kMaxHeaderSize = 6;

    LDAPMessageEnvelope() = default;
    explicit LDAPMessageEnvelope(const QByteArray& contents) : m_isNull(false), m_contents(contents) {}

    static LDAPMessageEnvelope fromMessage(const LDAPMessage& message);
    // Cuts exactly one element from the front of the buffer by its tag and
    // length. The stream must begin with a SEQUENCE of a supported length no
    // larger than kMaxContentsSize: anything else is Malformed, and the
    // buffer is left as it was. An element still incomplete leaves the buffer
    // unchanged with NeedMoreData.
    static LDAPMessageEnvelope take(QByteArray& buffer, TakeOutcome* outcome);

    QByteArray toByteArray() const;
    bool isNull() const { return m_isNull; }
    const QByteArray& contents() const { return m_contents; }

private:
    bool m_isNull = true;
    QByteArray m_contents;
};

} // namespace ldap_impl
