#pragma once

#include <QString>

namespace talmex_server_control_protocol {

// The type of a control protocol message, the first 16 bits of its byte form.
class NetworkMessageType {
public:
    enum Value : qint16 {
        Unknown = 0,
        ServerErrorEvent = 1,
        PingRequest = 10,
        PingResponse = 11,
        ServerInitialInfoRequest = 12,
        ServerInitialInfoResponse = 13,
        CreateOrUpdateAdminAccountCommand = 14,
    };

    constexpr NetworkMessageType(Value value = Unknown) : m_value(value) {}
    // Any other number is logged and gives Unknown.
    static NetworkMessageType fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(NetworkMessageType a, NetworkMessageType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

} // namespace talmex_server_control_protocol
