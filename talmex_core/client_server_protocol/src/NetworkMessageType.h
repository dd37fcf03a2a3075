#pragma once

#include "NetworkMessageTypeTable.h"

#include <QList>
#include <QString>

namespace client_server_protocol {

// The 16-bit number of every kind of client-server message. Constructing it
// from a value stores the value unchecked; fromInt() is the checking way in.
class NetworkMessageType {
public:
#define TALMEX_TYPE_ENUMERATOR(name, number, compressibility, family) name = number,
    enum Value : qint16 { TALMEX_NETWORK_MESSAGE_TYPES(TALMEX_TYPE_ENUMERATOR) };
#undef TALMEX_TYPE_ENUMERATOR

    // What a type's name ends in; Special for Unknown and the compression mark.
    enum class Family : quint8 { Request, Response, Event, Broadcast, Command, Special };

    constexpr NetworkMessageType(Value value = Unknown) : m_value(value) {}
    constexpr explicit NetworkMessageType(qint16 value) : m_value(value) {}

    // The listed value, or Unknown after the critical record "Unexpected value:".
    static NetworkMessageType fromInt(int intValue);
    // Every value, Unknown and the compression mark included, ascending.
    static const QList<qint16>& allValues();
    // Sorts ascending and drops repeated values.
    static void sortUnique(QList<qint16>* values);

    constexpr qint16 value() const { return m_value; }
    // The listed name; a value outside the list logs "Unexpected m_value:" and
    // gives its decimal text.
    QString name() const;
    // The name as a Latin-1 literal, or nullptr for a value outside the list.
    const char* nameLiteral() const;
    bool isCompressible() const;
    // Family::Special also for values outside the list.
    Family family() const;
    bool isListed() const { return nameLiteral() != nullptr; }

    friend constexpr bool operator==(NetworkMessageType a, NetworkMessageType b) { return a.m_value == b.m_value; }

private:
    qint16 m_value;
};

} // namespace client_server_protocol
