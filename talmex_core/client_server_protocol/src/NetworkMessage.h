#pragma once

#include "NetworkMessageType.h"
#include "ResponseError.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

class ArgList;

namespace client_server_protocol {

struct MessageCodec;

// The root of every client-server message: its type and whether it is the null
// form. Messages are plain copyable values; the concrete classes are built from
// their rows in the message table (message_table/MessageTable.h).
class NetworkMessage {
public:
    NetworkMessage(NetworkMessageType type, bool isNull) : m_type(type), m_isNull(isNull) {}
    NetworkMessage(const NetworkMessage&) = default;
    NetworkMessage& operator=(const NetworkMessage&) = default;
    virtual ~NetworkMessage() = default;

    NetworkMessageType type() const { return m_type; }
    bool isNull() const { return m_isNull; }

    virtual bool isRequest() const { return false; }
    virtual bool isResponse() const { return false; }
    // A heap copy of the concrete message, found by its type; the caller owns it.
    // Null (after a critical record) only for a type without a registered class.
    virtual NetworkMessage* clone() const;
    virtual ArgList toArgs() const = 0;
    virtual QString toString() const = 0;

    // Optional compression mark, type word, then the arguments, compressed when
    // compression is allowed, the type is compressible and they exceed 256 bytes.
    QByteArray toByteArray(bool isCompressionAllowed) const;
    // Writes the arguments now and keeps them, for a message that changes no
    // more: a large answer made on a pool thread is then measured and framed
    // without being written again on the thread that hands it on.
    void writeArgsAhead();
    // The length of the arguments, uncompressed.
    qsizetype argsByteSize() const;
    // The message of the bytes as a new heap object the caller owns, never a
    // null form; nullptr (after a critical record) when the bytes give none,
    // or when its arguments, inflated, exceed maxArgsSize bytes (a type that
    // is never compressed: MaxFrameDataLength at most) or hold more than
    // MaxArgsValueCount values.
    static NetworkMessage* createFromByteArray(const QByteArray& bytes, qint64 maxArgsSize = MaxUncompressedArgsSize);
    // What createFromByteArray, with the same maxArgsSize, may take in memory
    // to decode a message of size bytes, its bytes included: a copy of them,
    // its arguments as they are once inflated and the message made of them
    // (a text takes two bytes a character). Told by the message's first
    // DecodingCostHeadSize bytes (head; all of them when it has fewer),
    // before anything is inflated: a compressed form announces the size of
    // its arguments ahead of them, and one that announces more than
    // maxArgsSize is refused unread. -1 when the head is too short to tell.
    // So a caller that bounds what its peers make it hold holds room for
    // this first, then decodes (or refuses, or waits for room).
    static qint64 decodingCost(const QByteArray& head, qint64 size, qint64 maxArgsSize = MaxUncompressedArgsSize);

    // The largest frame data (DataFrame) either side of the client port reads:
    // every message, encoded, must fit in it.
    static constexpr int MaxFrameDataLength = 0x800000;
    // Arguments beyond this, announced by a compressed message, are refused
    // before anything is allocated for them.
    static constexpr qint64 MaxUncompressedArgsSize = 64 * 1024 * 1024;
    // Arguments holding more values than this (those of nested lists
    // included) are refused: each value costs an index entry of 8 bytes.
    static constexpr qint64 MaxArgsValueCount = 1000000;
    // What a connection that has not logged in may send: its frames and
    // their inflated arguments are at most this long (the requests before
    // log-in need far less).
    static constexpr qint64 MaxPreLoginMessageSize = 8 * 1024;
    // Arguments longer than this are compressed when allowed.
    static constexpr qsizetype CompressionThreshold = 256;
    // The compression mark, the type word and the announced size.
    static constexpr int DecodingCostHeadSize = 8;

private:
    friend struct MessageCodec;

    NetworkMessageType m_type;
    bool m_isNull;
    bool m_hasArgsWrittenAhead = false;
    QByteArray m_argsWrittenAhead;
};

// Base of every request: the id the sender chose, repeated by the response.
class Request : public NetworkMessage {
public:
    // The null request: request id 0.
    explicit Request(NetworkMessageType type) : NetworkMessage(type, true), m_requestId(0) {}
    Request(NetworkMessageType type, qint32 requestId) : NetworkMessage(type, false), m_requestId(requestId) {}

    bool isRequest() const override { return true; }
    qint32 requestId() const { return m_requestId; }

    // A fresh id from one process-wide counter starting at 1; thread-safe.
    static qint32 nextRequestId();

private:
    friend struct MessageCodec;

    qint32 m_requestId;
};

// Base of every response: the id of the request answered and the error.
class Response : public NetworkMessage {
public:
    // The null response: request id 0, NoError.
    explicit Response(NetworkMessageType type) : NetworkMessage(type, true), m_requestId(0) {}
    Response(NetworkMessageType type, qint32 requestId, const ResponseError& error)
        : NetworkMessage(type, false), m_requestId(requestId), m_error(error)
    {
    }

    bool isResponse() const override { return true; }
    qint32 requestId() const { return m_requestId; }
    const ResponseError& error() const { return m_error; }

    // Response[m_requestId=7, m_error=ResponseError[...]], or Response[Null]:
    // the base text every response class prints its members after.
    QString toString() const override;

    // The response that answers the request's type, built by its error
    // constructor with the request's id and the error; a null pointer for a
    // request type without an error reply.
    static QSharedPointer<Response> createErrorResponse(const Request& request, const ResponseError& error);
    // The response of the request's own type carrying the error, for any
    // request type that has one (beyond the error-reply types above): what a
    // handler that failed on the way would have answered. A null pointer for
    // a request without a response of its own.
    static QSharedPointer<Response> createFailureResponse(const Request& request, const ResponseError& error);

    // Whether a client reads the response's error as written: a few response
    // types write no error slot, or one that is always empty, and any of them
    // reads as a success whatever went wrong.
    bool isErrorCarried() const;

private:
    friend struct MessageCodec;

    qint32 m_requestId;
    ResponseError m_error;
};

// The 16-byte hash of a user-session id that UDP datagrams carry: the first
// 16 bytes of its SHA-1.
QByteArray userSessionIdHash(const QByteArray& userSessionId);

// What goes to the client in place of a message whose frame data of
// frameDataLength bytes exceed NetworkMessage::MaxFrameDataLength, so that no
// client waits for it in silence: for a response, its empty form with the
// request's id (and the text as its error where the class writes one); then,
// for every message, a ServerErrorEvent with the text "<type> of N bytes
// exceeds the frame limit of M bytes; not sent". New heap messages the
// caller owns.
QList<NetworkMessage*> frameLimitReplacements(const NetworkMessage& message, qint64 frameDataLength);

} // namespace client_server_protocol
