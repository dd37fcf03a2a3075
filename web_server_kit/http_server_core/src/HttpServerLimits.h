#pragma once

#include <QtGlobal>

// What one connection (and one peer address, and one user) may cost the
// server. Every limit is checked before the memory or disk it guards is
// spent. A body that is too long, is transfer-coded, has a type but no length
// or does not fit the bodies held already is answered (413, 501, 411, 429)
// before the connection closes, and so is an upload of more parts than
// allowed (400); any other request that breaks a limit closes its connection
// without an answer.
struct HttpServerLimits {
    // A request line or header line, its line end included.
    qint64 m_maxLineLength = 32768;
    // A whole header block (of a request or of one multipart part).
    qint64 m_maxHeaderBlockLength = 32768;
    // Header lines of one block: each costs far more memory than its bytes
    // on the wire.
    int m_maxHeaderCount = 100;
    // A body of declared length (not multipart).
    qint64 m_maxMessageBodyLength = 16 * 1024 * 1024;
    // A body sent with a method that takes none (GET, HEAD, OPTIONS), which
    // is read past unasked, credentials or not: a longer one is refused 413
    // unread.
    qint64 m_maxDiscardedBodyLength = 16 * 1024;
    // Everything of a multipart/form-data body, delimiters and part headers
    // included.
    qint64 m_maxMultipartBodyLength = 209715200;
    // Parts of one multipart body: each holds an open file until its request
    // is done with. The first part beyond is refused once its headers are in.
    int m_maxMultipartParts = 64;
    // Requests of one connection handed on and not yet written back. (A
    // request is handed on only once the answers before it are ready, so
    // these wait for the socket, not for the application.)
    int m_maxPipelinedRequests = 16;
    // Bytes of answers held in memory that the client has not taken yet
    // (ready and waiting behind others, or being written): at this many no
    // further request of the connection is read until the client reads. The
    // answer being prepared meanwhile comes on top.
    qint64 m_maxUnsentAnswerBytes = 4 * 1024 * 1024;
    // Unread bytes the socket may hold.
    qint64 m_socketReadBufferSize = 1048576;
    // A connection without traffic while no request waits for the
    // application is closed.
    qint64 m_idleTimeoutMillis = 60000;
    // A request line and headers must arrive within this time of the
    // request's first byte.
    qint64 m_headerTimeoutMillis = 30000;
    // A body must arrive within this time of the end of its head, plus the
    // time its declared length (the multipart limit without one) takes at
    // the lowest rate below.
    qint64 m_bodyTimeoutMillis = 30000;
    qint64 m_minBodyBytesPerSecond = 32768;
    // Connections of one peer address served at once; one more is closed
    // at once.
    int m_maxConnectionsPerPeer = 256;
    // Bodies of declared length held in memory by the connections of one
    // user (see HttpRequestContext::setChargedUser), and by those of one
    // peer address, together: each counts with its declared length from
    // before its first byte is read until its request is done with. A body
    // beyond a bound is answered 429 (413 when it alone is longer) unread,
    // and the connection closes. Multipart bodies go to disk and count not.
    // 0: no bound of that kind.
    qint64 m_maxBodyBytesPerUser = 16 * 1024 * 1024;
    qint64 m_maxBodyBytesPerAddress = 64 * 1024 * 1024;
};
