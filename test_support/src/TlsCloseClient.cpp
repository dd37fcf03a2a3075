#include "TlsCloseClient.h"

#include "TestUtil.h"

namespace test_support {

namespace {

// Arguments: port, the way of closing, the receive buffer size (0: the
// system's), "wait" or "go", the bytes a second it reads until told to go
// on (0: at full speed), and "late" to close only once more than the session
// tickets has arrived ("now" to close at once). Standard input: the request's size on a line of its
// own, the request, and a further line to read at full speed ("wait": to
// read at all).
// Standard output: what it read, "|" and how the stream ended.
const char* const kClientScript = R"(
import array, fcntl, select, socket, ssl, sys, termios, time
port, mode, receive_buffer, waits = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4] == "wait"
slow_rate, closes_late = int(sys.argv[5]), sys.argv[6] == "late"
size = int(sys.stdin.buffer.readline())
request = sys.stdin.buffer.read(size)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
if receive_buffer:
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
sock.settimeout(20)
sock.connect(("127.0.0.1", port))
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing)
def receive():
    global slow_rate
    if slow_rate and select.select([sys.stdin], [], [], 0)[0]:
        sys.stdin.buffer.readline()
        slow_rate = 0
    if slow_rate:
        time.sleep(1024 / slow_rate)
    data = sock.recv(1024 if slow_rate else 65536)
    incoming.write(data) if data else incoming.write_eof()
    return bool(data)
while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        sock.sendall(outgoing.read())
        if not receive():
            sys.exit("no handshake")
sock.sendall(outgoing.read())
tls.write(request)
if closes_late:
    sock.sendall(outgoing.read())
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        pending = array.array("i", [0])
        fcntl.ioctl(sock, termios.FIONREAD, pending)
        if pending[0] > 2048:
            break
        time.sleep(0.02)
if mode == "close_notify":
    try:
        tls.unwrap()
    except ssl.SSLWantReadError:
        pass
    sock.sendall(outgoing.read())
elif mode == "fin":
    sock.sendall(outgoing.read())
    sock.shutdown(socket.SHUT_WR)
else:
    sock.sendall(outgoing.read())
if waits:
    sys.stdin.buffer.readline()
received, ending = bytearray(), "EOF"
while True:
    try:
        chunk = tls.read(65536)
        # Python's answer to a close_notify the client has not sent one
        # for itself (an end without one raises an error).
        if not chunk:
            ending = "CLOSE_NOTIFY"
            break
        received += chunk
    except ssl.SSLWantReadError:
        try:
            if not receive():
                break
        except OSError as error:
            ending = "ERROR " + str(error)
            break
    except ssl.SSLZeroReturnError:
        ending = "CLOSE_NOTIFY"
        break
    except (ssl.SSLError, OSError) as error:
        ending = "ERROR " + str(error)
        break
sys.stdout.buffer.write(bytes(received) + b"|" + ending.encode())
)";

} // namespace

TlsCloseClient::TlsCloseClient() = default;

TlsCloseClient::~TlsCloseClient()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void TlsCloseClient::start(quint16 port, const QByteArray& request, const QString& closeMode, const Options& options)
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromLatin1(kClientScript), QString::number(port), closeMode,
                     QString::number(options.receiveBufferSize),
                     options.waitsBeforeReading ? QStringLiteral("wait") : QStringLiteral("go"),
                     QString::number(options.slowReadBytesPerSecond),
                     options.closesOnceAnswerArrives ? QStringLiteral("late") : QStringLiteral("now")});
    m_process.write(QByteArray::number(request.size()) + '\n' + request);
    // Handed over now, also to a test that goes on without an event loop.
    m_process.waitForBytesWritten(30000);
}

void TlsCloseClient::goOn()
{
    m_process.write("\n");
}

bool TlsCloseClient::waitForEnd(int timeoutMillis)
{
    if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMillis))
        return false;
    const QByteArray output = m_process.readAllStandardOutput();
    m_errorOutput = m_process.readAllStandardError();
    const qsizetype end = output.lastIndexOf('|');
    m_received = end < 0 ? output : output.left(end);
    m_ending = end < 0 ? QByteArray() : output.mid(end + 1);
    return true;
}

} // namespace test_support
