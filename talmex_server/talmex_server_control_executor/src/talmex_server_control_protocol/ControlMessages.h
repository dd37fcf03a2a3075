/*
 * Declares the six control messages. Each derives from ControlMessage with itself, its base
 * (NetworkMessage, Request or Response) and its type tag. The base supplies toArgs, readArgs and
 * markNotNull; the class adds only its fields, accessors, toString and visitMembers. Because
 * visitMembers is a template over Self, one list serves both the codec's Writer on a const message
 * and its Reader on a mutable one, which keeps writing and reading in the same order. Every class
 * has a null default constructor, an ArgList constructor used by the factory table, and a value
 * constructor for sending.
 */
#pragma once

#include "talmex_server_control_protocol/ControlMessageCodec.h"
#include "talmex_server_control_protocol/NetworkMessage.h"

#include <QString>

namespace talmex_server_control_protocol {

// Each class lists its values once, in wire order, in visitMembers; the codec
// turns that list into the ArgList, reads it back and builds the null message
// on a wrong layout.

// Control server to server: an error to be logged.
class ServerErrorEvent : public ControlMessage<ServerErrorEvent, NetworkMessage, NetworkMessageType::ServerErrorEvent> {
public:
    ServerErrorEvent() = default;
    // readArgs fills the fields in visitMembers order. On any missing or mistyped value it resets
    // the message to the null default, which createFromByteArray then rejects.
    explicit ServerErrorEvent(const ArgList& args) { readArgs(args); }
    explicit ServerErrorEvent(const QString& explanation);

    QString toString() const override;
    const QString& explanation() const { return m_explanation; }

private:
    // The friend lets the codec call the private visitMembers and set m_isNull.
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field(self.m_explanation);
    }
    QString m_explanation;
};

// Server to control server, at every connection and every 30 s.
class PingRequest : public ControlMessage<PingRequest, Request, NetworkMessageType::PingRequest> {
public:
    PingRequest() = default;
    explicit PingRequest(const ArgList& args) { readArgs(args); }
    PingRequest(qint32 requestId, qint64 clientTimestampUtcMillis, qint64 processId);

    // Request id and time only.
    QString toString() const override;
    qint64 clientTimestampUtcMillis() const { return m_clientTimestampUtcMillis; }
    qint64 processId() const { return m_processId; }

private:
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        // m_requestId belongs to the Request base but is listed here, so it goes on the wire
        // first. The layout is int32 id, int64 time, int64 process id.
        visitor.field(self.m_requestId);
        visitor.field(self.m_clientTimestampUtcMillis);
        visitor.field(self.m_processId);
    }
    qint64 m_clientTimestampUtcMillis = 0;
    qint64 m_processId = 0;
};

class PingResponse : public ControlMessage<PingResponse, Response, NetworkMessageType::PingResponse> {
public:
    PingResponse() = default;
    explicit PingResponse(const ArgList& args) { readArgs(args); }
    PingResponse(qint32 requestId, qint64 clientTimestampUtcMillis);

    QString toString() const override;
    qint64 clientTimestampUtcMillis() const { return m_clientTimestampUtcMillis; }

private:
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        visitor.field(self.m_requestId);
        visitor.field(self.m_clientTimestampUtcMillis);
    }
    qint64 m_clientTimestampUtcMillis = 0;
};

class ServerInitialInfoRequest : public ControlMessage<ServerInitialInfoRequest, Request, NetworkMessageType::ServerInitialInfoRequest> {
public:
    ServerInitialInfoRequest() = default;
    explicit ServerInitialInfoRequest(const ArgList& args) { readArgs(args); }
    explicit ServerInitialInfoRequest(qint32 requestId);

    QString toString() const override;

private:
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        // The request carries only its id; the details come back in ServerInitialInfoResponse.
        visitor.field(self.m_requestId);
    }
};

class ServerInitialInfoResponse : public ControlMessage<ServerInitialInfoResponse, Response, NetworkMessageType::ServerInitialInfoResponse> {
public:
    ServerInitialInfoResponse() = default;
    explicit ServerInitialInfoResponse(const ArgList& args) { readArgs(args); }
    ServerInitialInfoResponse(qint32 requestId, qint64 processId, const QString& workingDirectory, const QString& host,
                              quint16 port);

    QString toString() const override;
    qint64 processId() const { return m_processId; }
    const QString& workingDirectory() const { return m_workingDirectory; }
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }

private:
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        // Wire layout: int32 id, int64 process id, working directory and host as strings, then the
        // port, read through getUInt16.
        visitor.field(self.m_requestId);
        visitor.field(self.m_processId);
        visitor.field(self.m_workingDirectory);
        visitor.field(self.m_host);
        visitor.field(self.m_port);
    }
    // Fields default to zero and empty; a null message, including one reset after a failed read,
    // keeps these values.
    qint64 m_processId = 0;
    QString m_workingDirectory;
    QString m_host;
    quint16 m_port = 0;
};

// Control server to server: create the administrator, or give an existing
// one the password hash when the command is newer than the stored account.
class CreateOrUpdateAdminAccountCommand : public ControlMessage<CreateOrUpdateAdminAccountCommand, NetworkMessage, NetworkMessageType::CreateOrUpdateAdminAccountCommand> {
public:
    // The password hash logs in like the password itself: never printed.
    static constexpr bool kArgsHoldSecrets = true;

    CreateOrUpdateAdminAccountCommand() = default;
    // kArgsHoldSecrets is redeclared in this class, so it hides the base's false. The codec reads
    // Message::kArgsHoldSecrets and therefore logs only the count of values when these args are
    // wrong.
    explicit CreateOrUpdateAdminAccountCommand(const ArgList& args) { readArgs(args); }
    CreateOrUpdateAdminAccountCommand(const QString& userName, const QString& passwordHash,
                                      qint64 lastModifiedUtcMillis);

    QString toString() const override;
    const QString& userName() const { return m_userName; }
    const QString& passwordHash() const { return m_passwordHash; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

private:
    friend struct ControlMessageCodec;
    template <typename Self, typename Visitor>
    static void visitMembers(Self& self, Visitor& visitor)
    {
        // User name, hash, time is the wire layout both ends must share. Inserting a field in the
        // middle shifts every later value.
        visitor.field(self.m_userName);
        visitor.field(self.m_passwordHash);
        visitor.field(self.m_lastModifiedUtcMillis);
    }
    QString m_userName;
    QString m_passwordHash;
    qint64 m_lastModifiedUtcMillis = 0;
};

} // namespace talmex_server_control_protocol
