#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace test_support {

// A TLS client (Python's ssl over memory buffers, run by /usr/bin/python3)
// that sends its request bytes in one write and at once closes its side, then
// reads until the stream ends: the way a client closes right after its last
// request (or, if told, once the answer begins to arrive). Its ways of closing: "close_notify" (sent without waiting for the
// server's), "fin" (a TCP shutdown of its sending side) or "none" (it stays
// open).
class TlsCloseClient {
public:
    struct Options {
        int receiveBufferSize = 0; // SO_RCVBUF when not 0
        bool waitsBeforeReading = false; // reads only after goOn()
        int slowReadBytesPerSecond = 0; // reads this slowly until goOn(), when not 0
        // Closes its side only once the answer has begun to arrive (read by
        // the server after it has taken the request in), not at once.
        bool closesOnceAnswerArrives = false;
    };

    TlsCloseClient();
    ~TlsCloseClient();

    void start(quint16 port, const QByteArray& request, const QString& closeMode, const Options& options);
    void start(quint16 port, const QByteArray& request, const QString& closeMode) { start(port, request, closeMode, {}); }
    // Lets a client that waits before reading, or reads slowly, read on at
    // full speed.
    void goOn();
    // True once the client has ended within the time.
    bool waitForEnd(int timeoutMillis = 30000);

    // What it read, and how the stream ended: "CLOSE_NOTIFY", "EOF" or
    // "ERROR " with the error's text. Once it has ended.
    QByteArray received() const { return m_received; }
    QByteArray ending() const { return m_ending; }
    // Its error output, for a failure message.
    QByteArray errorOutput() const { return m_errorOutput; }

private:
    QProcess m_process;
    QByteArray m_received;
    QByteArray m_ending;
    QByteArray m_errorOutput;
};

} // namespace test_support
