// Web clients of the real server binary that go while their calls still wait
// for their turn: many connections of one logged-in user ask for large pages
// and are reset at once, or close their side and are reset by the server
// when the close-answer time is up, round after round; the server stays up,
// serves on, and quits in order on SIGTERM among them.
#include "EndToEndFixture.h"
#include "TestUtil.h"

#include "messages/TextMessagePagingMessages.h"

#include <QProcess>

namespace talmex_server_app_test {

namespace {

// The room's messages: a page of all of them takes longer to make than the
// time slice of web calls, so that the calls of a round wait behind one
// another, one of them made per pass of the event loop.
constexpr int kResetRoomMessageCount = 60;
constexpr int kResetRoomMessageLength = 2000;

// Arguments: port, "reset" or "half-close", clients per round, rounds, the
// milliseconds between the starts of two rounds, the room, and how many
// loopback addresses the clients come from. Each client asks for one to
// three pages of the room in one send (keep-alive, the session's cookie);
// "reset": then resets its connection within 30 ms; "half-close": then
// closes its side, takes nothing and waits until the server ends the
// connection. Logs in as bob first. Standard output: a line per round, then
// "done", the clients that sent their calls, those the server ended and
// those that failed on the way.
const char* const kResetLoadScript = R"(
import http.client, json, random, socket, ssl, struct, sys, threading, time
port, mode, clients, rounds, interval = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]) / 1000
room, addresses = int(sys.argv[6]), int(sys.argv[7])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
login = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
login.request("POST", "/api/v1/login", body=json.dumps({"userName": "bob", "password": "bob-password"}),
              headers={"Content-Type": "application/json"})
cookie = json.loads(login.getresponse().read())["userSessionId"]
login.close()
page = ("GET /api/v1/rooms/%d/messages?limit=1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
        "Cookie: TalmexUserSessionId=%s\r\n\r\n" % (room, cookie)).encode()
lock = threading.Lock()
counts = {"sent": 0, "ended": 0, "failed": 0}
def count(key):
    with lock:
        counts[key] += 1
def is_ended(sock):
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0] in (6, 7)
def client(index):
    try:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.bind(("127.0.1.%d" % (1 + index % addresses), 0))
        sock.settimeout(60)
        sock.connect(("127.0.0.1", port))
        tls = context.wrap_socket(sock)
        tls.sendall(page * random.randint(1, 3))
        count("sent")
        if mode == "reset":
            time.sleep(random.uniform(0, 0.03))
        else:
            tls.shutdown(socket.SHUT_WR)
            deadline = time.monotonic() + 60
            while not is_ended(tls) and time.monotonic() < deadline:
                time.sleep(0.05)
            if is_ended(tls):
                count("ended")
        tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        tls.close()
    except OSError:
        count("failed")
threads = []
for r in range(rounds):
    started = time.monotonic()
    for i in range(clients):
        thread = threading.Thread(target=client, args=(i,))
        thread.start()
        threads.append(thread)
    time.sleep(max(0, interval - (time.monotonic() - started)))
    threads = [t for t in threads if t.is_alive()]
    print("round", r, counts, flush=True)
for thread in threads:
    thread.join()
print("done", counts["sent"], counts["ended"], counts["failed"], flush=True)
)";

// The time after which the server resets a closed client that takes nothing.
constexpr int kResetCloseAnswerTimeoutSec = 1;

class ClientResetEndToEndTest : public MessengerEndToEndTest {
protected:
    void prepareStorage(Engine* engine) override
    {
        m_roomId = createPagesRoom(engine, QList<int>(kResetRoomMessageCount, kResetRoomMessageLength));
    }

    QStringList extraArguments() const override
    {
        return {QStringLiteral("--close-answer-timeout"), QString::number(kResetCloseAnswerTimeoutSec)};
    }

    void startLoad(const QString& mode, int clients, int rounds, int intervalMillis)
    {
        m_load.setProcessChannelMode(QProcess::SeparateChannels);
        m_load.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(kResetLoadScript), QString::number(m_port), mode,
                      QString::number(clients), QString::number(rounds), QString::number(intervalMillis),
                      QString::number(m_roomId), QStringLiteral("16")});
    }

    // The load's last line ("done" and its counts), once it has ended.
    QList<QByteArray> waitForLoad(int timeoutMillis)
    {
        EXPECT_TRUE(test_support::waitUntil([this] { return m_load.state() == QProcess::NotRunning; }, timeoutMillis));
        const QByteArray output = m_load.readAllStandardOutput();
        const QList<QByteArray> lines = output.trimmed().split('\n');
        const QList<QByteArray> last = lines.last().split(' ');
        EXPECT_EQ(last.value(0), "done") << output.toStdString() << m_load.readAllStandardError().toStdString();
        return last;
    }

    bool isServerUp() { return m_server.process().state() == QProcess::Running; }

    // A logged-in binary client's page of the room: the server still serves.
    void expectServing()
    {
        ASSERT_TRUE(isServerUp()) << m_server.output().right(8000).toStdString();
        const std::unique_ptr<BinaryProtocolClient> client = loggedInClient(QStringLiteral("alice"));
        const auto page = client->exchange<csp::LatestTextMessagesInRoomResponse>(
            csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_roomId, 0, 1), 60000);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page->textMessages().size(), 1);
    }

    qint64 m_roomId = 0;
    QProcess m_load;
};

} // namespace

// Clients that reset while their calls wait, and clients that close their
// side and are reset by the server once the close-answer time is up while
// their calls still wait: the server stays up and serves on.
TEST_F(ClientResetEndToEndTest, ClientsGoneWhileTheirCallsWaitLeaveTheServerServing)
{
    struct Case {
        const char* mode;
        int clients;
        int rounds;
    };
    // A round every 0.2 s; a few rounds are enough for a call to come up
    // while its client's socket is gone and its exchange not yet.
    const Case cases[] = {{"half-close", 30, 3}, {"reset", 40, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        startLoad(QString::fromLatin1(c.mode), c.clients, c.rounds, 200);
        const QList<QByteArray> done = waitForLoad(240000);
        // Most got their calls in (the server may turn some away).
        EXPECT_GT(done.value(1).toInt(), c.clients * c.rounds / 2);
        if (QByteArray(c.mode) == "half-close") {
            EXPECT_EQ(done.value(2).toInt(), done.value(1).toInt());
        }
        expectServing();
        if (HasFatalFailure())
            return;
    }
}

// SIGTERM while clients reset with their calls waiting: the server quits in
// order.
TEST_F(ClientResetEndToEndTest, SigtermAmongResettingClientsQuitsInOrder)
{
    startLoad(QStringLiteral("reset"), 60, 10, 200);
    // Some rounds in, calls waiting.
    QByteArray output;
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return output.append(m_load.readAllStandardOutput()).contains("round 4 "); }, 120000));
    EXPECT_EQ(stopServer(), 0) << m_server.output().right(8000).toStdString();
    m_load.kill();
    m_load.waitForFinished(30000);
}

} // namespace talmex_server_app_test
