// The load driver: a client program that speaks the binary protocol over TLS
// exactly as the desktop clients do (its own sockets and the protocol's message
// classes; nothing of the server's insides), for one fixed workload:
//
//   1. U users exist before anything is timed (made through the engine on the
//      server's database file before the server starts), each with its own
//      password.
//   2. Log-in, timed: all client objects are built first; then all U clients
//      connect at once, check the server's certificate, shake hands and log in.
//   3. Join, untimed: user 0 creates a public room and adds every other user.
//   4. Traffic, timed: every user sends M messages with a 100-byte body into the
//      room, at most W of its own unconfirmed at a time; each message reaches
//      all U members, the sender included. With a rate R > 0 the room is paced
//      at R messages per second in total instead.
//   5. The server's resident memory is sampled every 100 ms.
//   6. The run ends by itself; afterwards the database must hold U x M messages
//      in the room.
//   7. Kill mode: the server is killed with SIGKILL at a random moment of the
//      traffic and restarted; every message whose response a client had
//      received must be in the database.
//
// It prints one summary line. Exit code 0 when every check held.

#include "messages/CallAndEntityEventMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "NetworkMessage.h"
#include "NetworkMessageType.h"
#include "TlsClientConnection.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "options/ServerSslOptions.h"
#include "serialization/DataFrame.h"
#include "session/ClientType.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessageProperties.h"
#include "user/User.h"
#include "user/UserProperties.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace csp = client_server_protocol;

namespace {

// Protocol version sent in every client's handshake request.
constexpr int kProtocolVersion = 21;
// Length in characters of every message text: body pads the header "sender|sequence|sendNs|" with
// dots up to it.
constexpr int kBodyLength = 100;
// Largest frame payload DataFrame::readFrom accepts when it splits the incoming stream.
constexpr int kMaxFrameData = csp::NetworkMessage::MaxFrameDataLength;

// Filled by parseOptions; the defaults here match the help texts.
struct Options {
    QString serverBinary;
    QString serverCpus;
    QString storageDir;
    QString adminCertificateFile;
    QString adminKeyFile;
    int users = 50;
    int messages = 200;
    int window = 10;
    // 0 leaves each client unpaced, keeping up to window messages in flight; above 0 the whole
    // room is paced at this many messages per second.
    double rate = 0;
    // Above 0, main makes this many runs, each killing the server at a random count of confirmed
    // messages.
    int killRuns = 0;
    int threads = 4;
    int timeoutSeconds = 300;
};

// One monotonic clock for the whole process, so a send time written into a message by one client
// thread can be subtracted from the receive time on another thread.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of a process so far (its own clock, so finer than /proc's ticks),
// or -1 when it cannot be read.
qint64 processCpuNs(pid_t pid)
{
    // A pid of 0 asks clock_getcpuclockid for the calling process, which is how runOnce measures
    // the driver itself.
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Lock-free maximum. A failed compare_exchange_weak reloads seen, so the loop ends once target is
// at least value. Example: target 5 and value 9 store 9, while value 3 writes nothing.
void atomicMax(std::atomic<qint64>& target, qint64 value)
{
    qint64 seen = target.load(std::memory_order_relaxed);
    while (value > seen && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Name and password derive from the index alone, so prepareDatabase and each Client agree without
// sharing any state.
QString userNameOf(int index) { return QStringLiteral("load%1").arg(index); }
QString passwordOf(int index) { return QStringLiteral("pw-%1-%2").arg(index).arg(index * 7919 % 1000); }

// What every client reports to the conductor on the main thread.
struct Totals {
    std::atomic<int> loggedIn{0};
    // Latest log-in time, kept with atomicMax, so the log-in rate runs up to the last session
    // made.
    std::atomic<qint64> lastLoginNs{0};
    std::atomic<int> failures{0};
    std::atomic<qint64> deliveries{0};
    std::atomic<qint64> lastDeliveryNs{0};
    std::atomic<qint64> confirmed{0};
    std::mutex failureMutex;
    QString firstFailure;

    // fetch_add returns the previous count, so exactly one caller sees 0 and stores its text;
    // later failures are only counted.
    void fail(const QString& text)
    {
        if (failures.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(failureMutex);
            firstFailure = text;
        }
    }
};

// One user's TLS connection. Lives on one of the driver's threads; the
// conductor reaches it through queued calls only. Every client shares one
// OpenSSL context, so the cost of a connection on the driver's side is the
// handshake itself, not the building of a context per socket.
class Client : public QObject {
public:
    // The TlsClientConnection and its QTcpSocket are children of this object, so the moveToThread
    // in runOnce carries them to the client's thread, where all four callbacks then run.
    Client(int index, int users, const QByteArray& expectedDer, const TlsClientContext* tls, Totals* totals)
        : m_index(index)
        , m_users(users)
        , m_expectedCertificateDer(expectedDer)
        , m_totals(totals)
        , m_socket(new TlsClientConnection(
              tls,
              {[this] { onEncrypted(); }, [this] { onReadyRead(); }, [this] { m_isConnected = false; },
               [this](const QString& error) {
                   // Clearing m_isConnected here and in the disconnected callback is what the
                   // kill-mode wait in runOnce polls.
                   m_isConnected = false;
                   m_totals->fail(QStringLiteral("connection of %1: %2").arg(userNameOf(m_index), error));
               }},
              this))
    {
    }

    // Atomic because runOnce reads it from the main thread after the log-in burst.
    qint64 userId() const { return m_userId.load(); }
    bool isConnected() const { return m_isConnected; }
    qint64 confirmedCount() const { return m_confirmed.load(std::memory_order_relaxed); }
    const std::vector<qint32>& latenciesUs() const { return m_latenciesUs; }
    const std::vector<qint64>& confirmedIds() const { return m_confirmedIds; }

    void connectTo(quint16 port) { m_socket->connectToHost(QStringLiteral("127.0.0.1"), port); }

    // User 0 only: create the room, add everybody, report the room id.
    void createRoomWithMembers(const QList<qint64>& userIds, std::atomic<qint64>* roomIdOut)
    {
        // Starts the room setup. The room id goes to roomIdOut only after every
        // AddUserToPublicRoomResponse has come back, and runOnce waits for a value above 0.
        m_roomSetUp = roomIdOut;
        m_pendingMembers = userIds;
        send(csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("Load room")));
    }

    void startTraffic(qint64 roomId, int messages, int window, double rate, qint64 startNs)
    {
        m_roomId = roomId;
        m_messagesToSend = messages;
        m_window = window;
        m_rate = rate;
        m_trafficStartNs = startNs;
        // Every member receives every member's messages, so a client records users times messages
        // latencies: 50 x 200 = 10,000 with the defaults.
        m_latenciesUs.reserve(size_t(m_users) * size_t(messages));
        // The pacing timer exists only in paced mode; it is single-shot and sendDue re-arms it
        // each time it is needed.
        if (m_rate > 0) {
            m_paceTimer = new QTimer(this);
            m_paceTimer->setSingleShot(true);
            m_paceTimer->setTimerType(Qt::PreciseTimer);
            connect(m_paceTimer, &QTimer::timeout, this, &Client::sendDue);
        }
        // First send: a full window when unpaced, or whatever is already due when paced.
        sendDue();
    }

    void close() { m_socket->abort(); }

private:
    void send(const csp::NetworkMessage& message)
    {
        // Compression is allowed only once the handshake request is out; the server may compress
        // after that.
        m_socket->write(DataFrame(message.toByteArray(m_isCompressionAllowed)).toByteArray());
    }

    void onEncrypted()
    {
        // Pins the certificate by comparing its DER bytes with the ones main obtained. A mismatch
        // counts as a failure, and the connection is dropped before any protocol message is sent.
        if (m_socket->peerCertificateDer() != m_expectedCertificateDer) {
            m_totals->fail(QStringLiteral("the server presented another certificate"));
            m_socket->abort();
            return;
        }
        m_isConnected = true;
        // The request lists every message type the protocol knows, the compression mark among
        // them.
        send(csp::HandshakeRequest(csp::Request::nextRequestId(), kProtocolVersion, HostPort(),
                                   csp::NetworkMessageType::allValues()));
        // Once the request lists the compression mark, the server may compress.
        m_isCompressionAllowed = true;
    }

    void onReadyRead()
    {
        // Decrypted bytes add to m_inBuffer, and frames are taken from it until
        // DataFrame::readFrom returns a null frame.
        m_inBuffer.append(m_socket->readAll());
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(&m_inBuffer, kMaxFrameData);
            if (frame.isNull())
                break;
            std::unique_ptr<csp::NetworkMessage> message(csp::NetworkMessage::createFromByteArray(frame.data()));
            // An undecodable frame is counted as a failure, but the remaining frames in the buffer
            // are still read.
            if (!message) {
                m_totals->fail(QStringLiteral("undecodable frame from the server"));
                continue;
            }
            onMessage(*message);
        }
    }

    // Callers pass response types only, which makes the cast valid. The function returns true, and
    // records a failure, when the response carries an error code.
    bool failedResponse(const csp::NetworkMessage& message, const char* what)
    {
        const auto& response = static_cast<const csp::Response&>(message);
        if (response.error().errorCode() == csp::ResponseErrorCode::NoError)
            return false;
        m_totals->fail(QStringLiteral("%1 refused: %2").arg(QLatin1String(what), response.error().errorText()));
        return true;
    }

    // The protocol runs as a chain of responses: handshake response, then log-in request; log-in
    // response, then user id; room responses, then member adds; create response, then one window
    // slot freed; created event, then one delivery counted.
    void onMessage(const csp::NetworkMessage& message)
    {
        switch (message.type().value()) {
        case csp::TextMessageCreatedEvent::kType: {
            onDelivery(static_cast<const csp::TextMessageCreatedEvent&>(message).textMessage().text());
            return;
        }
        case csp::CreateTextMessageResponse::kType: {
            const auto& response = static_cast<const csp::CreateTextMessageResponse&>(message);
            // A response without an error but with no positive message id is also a failure.
            if (failedResponse(message, "a text message") || response.createdTextMessageId() <= 0) {
                m_totals->fail(QStringLiteral("a text message was not created"));
                return;
            }
            m_confirmedIds.push_back(response.createdTextMessageId());
            m_confirmed.fetch_add(1, std::memory_order_relaxed);
            m_totals->confirmed.fetch_add(1, std::memory_order_relaxed);
            // One slot of the window is free again, so sendDue may send the next message.
            --m_unconfirmed;
            sendDue();
            return;
        }
        case csp::HandshakeResponse::kType:
            if (failedResponse(message, "the handshake"))
                return;
            send(csp::LoginRequest(csp::Request::nextRequestId(), userNameOf(m_index), passwordOf(m_index),
                                   ClientType::LinuxDesktop, QString(), false));
            return;
        case csp::LoginResponse::kType: {
            const auto& response = static_cast<const csp::LoginResponse&>(message);
            if (response.status() != LoginResponseStatus::Success) {
                m_totals->fail(QStringLiteral("log-in of %1 refused: %2")
                                   .arg(userNameOf(m_index), response.status().name()));
                return;
            }
            // The user id is stored before loggedIn is increased. Once runOnce sees every client
            // logged in, it can read every user id.
            m_userId.store(response.userId());
            atomicMax(m_totals->lastLoginNs, monotonicNs());
            m_totals->loggedIn.fetch_add(1);
            return;
        }
        case csp::CreatePublicRoomResponse::kType: {
            if (failedResponse(message, "the room"))
                return;
            // Adds every user except the creator and counts the responses still to come.
            m_roomId = static_cast<const csp::CreatePublicRoomResponse&>(message).createdRoomId();
            m_membersToConfirm = 0;
            for (qint64 userId : std::as_const(m_pendingMembers)) {
                if (userId == m_userId.load())
                    continue;
                ++m_membersToConfirm;
                send(csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), userId, m_roomId));
            }
            // With a single user there is nobody to add, so the room is ready at once.
            if (m_membersToConfirm == 0)
                m_roomSetUp->store(m_roomId);
            return;
        }
        case csp::AddUserToPublicRoomResponse::kType:
            if (failedResponse(message, "adding a member"))
                return;
            // The last add response publishes the room id and ends runOnce's join wait.
            if (--m_membersToConfirm == 0)
                m_roomSetUp->store(m_roomId);
            return;
        default:
            return; // key events, read marks, room and membership events: not counted
        }
    }

    // Reads the send time from the third field of the text. For "3|17|123456789000|...." sentNs is
    // 123456789000, and the latency is stored in microseconds, capped at INT32_MAX.
    void onDelivery(const QString& text)
    {
        // "sender|sequence|sendNs|" then padding.
        const qint64 now = monotonicNs();
        const int first = text.indexOf(QLatin1Char('|'));
        const int second = text.indexOf(QLatin1Char('|'), first + 1);
        const int third = text.indexOf(QLatin1Char('|'), second + 1);
        // A text without three separators did not come from body, so it is ignored.
        if (first < 0 || second < 0 || third < 0)
            return; // not a message of this run
        bool ok = false;
        const qint64 sentNs = QStringView(text).mid(second + 1, third - second - 1).toLongLong(&ok);
        if (!ok)
            return;
        m_latenciesUs.push_back(qint32(std::min<qint64>((now - sentNs) / 1000, INT32_MAX)));
        m_totals->deliveries.fetch_add(1, std::memory_order_relaxed);
        atomicMax(m_totals->lastDeliveryNs, now);
    }

    QString body(int sequence, qint64 sendNs) const
    {
        // Example header "3|17|1234567890123|" has 19 characters, so 81 dots bring the text to
        // 100.
        QString text = QStringLiteral("%1|%2|%3|").arg(m_index).arg(sequence).arg(sendNs);
        text.append(QString(kBodyLength - text.size(), QLatin1Char('.')));
        return text;
    }

    void sendOne()
    {
        // The send time is taken just before encoding and travels inside the text, so any
        // receiving client can compute the latency.
        const qint64 now = monotonicNs();
        send(csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_roomId, 0, TextMessageType::Regular,
                                           TextMarkupType::TextPlain, body(m_sent, now),
                                           m_emptyProperties));
        ++m_sent;
        ++m_unconfirmed;
    }

    // The room id is set only by startTraffic, so nothing is sent before then.
    void sendDue()
    {
        if (m_roomId <= 0)
            return;
        // Unpaced mode: sends until the window is full or the user's messages run out; each
        // confirmation calls this again.
        if (m_rate <= 0) {
            while (m_sent < m_messagesToSend && m_unconfirmed < m_window)
                sendOne();
            return;
        }
        // Paced: message k of user i is due at start + (k * U + i) / R.
        const qint64 now = monotonicNs();
        // Paced mode: sends every message already due, still bounded by the window.
        while (m_sent < m_messagesToSend && m_unconfirmed < m_window && dueNs(m_sent) <= now)
            sendOne();
        // The timer is armed only while messages remain and the window has room. A full window
        // waits for the next confirmation instead. Integer milliseconds round down, so a timer may
        // fire early; that call sends nothing and re-arms.
        if (m_sent < m_messagesToSend && m_unconfirmed < m_window)
            m_paceTimer->start(int(std::max<qint64>(0, (dueNs(m_sent) - now) / 1000000)));
    }

    // Interleaves the users' slots, so the room as a whole sees rate messages per second. Example:
    // 50 users at 1000/s, user 3's message 2 is due (2 x 50 + 3) x 1,000,000 ns = 103 ms after the
    // start.
    qint64 dueNs(int sequence) const
    {
        return m_trafficStartNs + qint64((double(sequence) * m_users + m_index) * 1e9 / m_rate);
    }

    const int m_index;
    const int m_users;
    const QByteArray m_expectedCertificateDer;
    Totals* const m_totals;
    TlsClientConnection* const m_socket;
    // The same empty properties go with every message, so they are serialized once per client.
    const QByteArray m_emptyProperties = TextMessageProperties().toByteArray();
    QByteArray m_inBuffer;
    bool m_isCompressionAllowed = false;
    bool m_isConnected = false;
    std::atomic<qint64> m_userId{-1};

    // Used on user 0 only, during room setup.
    std::atomic<qint64>* m_roomSetUp = nullptr;
    QList<qint64> m_pendingMembers;
    int m_membersToConfirm = 0;

    qint64 m_roomId = 0;
    int m_messagesToSend = 0;
    int m_window = 1;
    double m_rate = 0;
    qint64 m_trafficStartNs = 0;
    QTimer* m_paceTimer = nullptr;
    int m_sent = 0;
    int m_unconfirmed = 0;
    // Atomic so it can be read from another thread. m_confirmedIds and m_latenciesUs are read by
    // the main thread only after the blocking close call in runOnce.
    std::atomic<qint64> m_confirmed{0};
    std::vector<qint64> m_confirmedIds;
    std::vector<qint32> m_latenciesUs;
};

// Samples VmRSS of one process every 100 ms.
class MemorySampler {
public:
    // The thread starts in the initializer list. m_thread is declared last, so m_pid, m_stop and
    // m_peak already exist when run first reads them.
    explicit MemorySampler(qint64 pid) : m_pid(pid), m_thread([this] { run(); }) {}
    // Joining can take up to one 100 ms sleep of the sampling loop.
    ~MemorySampler()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 peakKiB() const { return m_peak.load(); }
    // Reads on the caller's thread, independently of the sampling loop.
    qint64 currentKiB() const { return readKiB(); }

private:
    qint64 readKiB() const
    {
        // For a line such as "VmRSS:    12345 kB", mid(6), trimmed and split on spaces gives
        // 12345. A missing file or line gives 0, which atomicMax never records as a peak.
        QFile file(QStringLiteral("/proc/%1/status").arg(m_pid));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }
    void run()
    {
        while (!m_stop) {
            atomicMax(m_peak, readKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const qint64 m_pid;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

// Both prepareDatabase and storedMessageIds open the database through this path inside the storage
// folder.
QString databasePathOf(const QString& storageDir)
{
    return QDir(storageDir).filePath(QStringLiteral("talmex_server_database_v9.db"));
}

// Makes the users (and installs the administrator's certificate) through the
// engine while no server runs on the database.
bool prepareDatabase(const Options& options, QString* error)
{
    // StorageImpl opens a file in the folder, so the folder must exist first.
    QDir().mkpath(options.storageDir);
    auto* storage = new storage_impl::StorageImpl(databasePathOf(options.storageDir));
    StorageCache* cache = newStorageCacheImpl(storage, nullptr);
    auto* engine = new engine_impl::EngineImpl(cache, nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Users that already exist are skipped, so a reused storage folder keeps working.
    for (int i = 0; i < options.users; ++i) {
        if (!engine->userEngine()->getUserByUserName(userNameOf(i)).isNull())
            continue;
        UserProperties properties;
        properties.m_nickname = QStringLiteral("Load user %1").arg(i);
        // Only the hash of the password is stored; each Client sends the plain password that
        // passwordOf derives.
        engine->userEngine()->createUser(User(engine->userEngine()->nextUserId(), userNameOf(i),
                                              User::hashPassword(passwordOf(i)), UserStatus::Active, false,
                                              properties, now, now));
    }
    if (!options.adminCertificateFile.isEmpty()) {
        QFile certificate(options.adminCertificateFile);
        QFile key(options.adminKeyFile);
        // The error text is set, but the users made above are still saved when the engine is
        // deleted.
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the administrator's certificate or key");
        } else {
            engine->serverPropertyEngine()->setServerSslOptions(ServerSslOptions(
                true, QString::fromUtf8(certificate.readAll()), QString::fromUtf8(key.readAll()), QString()));
        }
    }
    delete engine; // owns the cache and the storage; commits the pass
    // Success depends on the error text being empty, so callers must pass an empty string.
    return error->isEmpty();
}

// The ids of the room's messages in the database, read without the server.
bool storedMessageIds(const QString& storageDir, qint64 roomId, std::set<qint64>* ids, QString* error)
{
    // Read-only open. SQLite may return a handle even when the open fails, so the handle is closed
    // on that path too.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePathOf(storageDir).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        *error = QStringLiteral("cannot open the database: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return false;
    }
    // Waits up to 10 s on locks while the database file is still busy.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT TEXT_MESSAGE_ID FROM TEXT_MESSAGE WHERE ROOM_ID = ?", -1, &statement,
                                 nullptr)
        == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(statement, 1, roomId);
        int step;
        // ok holds only if stepping ended with SQLITE_DONE rather than an error; the set also
        // removes duplicate ids.
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            ids->insert(sqlite3_column_int64(statement, 0));
        ok = step == SQLITE_DONE;
    }
    if (!ok)
        *error = QStringLiteral("cannot read the messages: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

// The kernel assigns the port when listening on port 0. The probe closes when it goes out of
// scope, leaving the port for the server to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits on the main thread, keeping its event loop turning, until the
// condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, qint64 timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// The server as a child process on a fixed port; start returns only once that port accepts TCP
// connections.
class Server {
public:
    Server(const Options& options, quint16 port) : m_options(options), m_port(port) {}
    ~Server() { stop(); }

    bool start(QString* error)
    {
        // All users connect at once from one address.
        QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                              QStringLiteral("--storage-dir"), m_options.storageDir,
                              QStringLiteral("--max-anonymous-connections-per-address"), QStringLiteral("0")};
        QString program = m_options.serverBinary;
        // Wrapped in taskset: the command becomes taskset -c CPUS serverBinary --listen ..., which
        // pins the server to those CPUs.
        if (!m_options.serverCpus.isEmpty()) {
            arguments.prepend(program);
            arguments.prepend(m_options.serverCpus);
            arguments.prepend(QStringLiteral("-c"));
            program = QStringLiteral("taskset");
        }
        m_process = std::make_unique<QProcess>();
        // The server's stderr shows up in the driver's output; its stdout is discarded.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("cannot start the server: %1").arg(m_process->errorString());
            return false;
        }
        // An exited process also ends the wait early; the state check after waitFor tells that
        // case apart from success.
        const bool listening = waitFor(
            [this] {
                if (m_process->state() != QProcess::Running)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                const bool connected = probe.waitForConnected(100);
                probe.abort();
                return connected;
            },
            60000);
        if (!listening || m_process->state() != QProcess::Running) {
            *error = QStringLiteral("the server did not start listening on port %1").arg(m_port);
            return false;
        }
        return true;
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // SIGKILL gives the server no chance to shut down, which is what kill mode tests; waiting
    // afterwards reaps the process.
    void kill()
    {
        if (m_process && m_process->state() == QProcess::Running) {
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(30000);
        }
        m_process.reset();
    }

    // Sends terminate and allows up to 60 s. Only a normal exit counts as clean; otherwise the
    // process is killed. With no process running, it returns true.
    bool stop()
    {
        if (!m_process)
            return true;
        bool clean = true;
        if (m_process->state() == QProcess::Running) {
            m_process->terminate();
            clean = m_process->waitForFinished(60000) && m_process->exitStatus() == QProcess::NormalExit;
            if (!clean)
                kill();
        }
        m_process.reset();
        return clean;
    }

private:
    // A reference, so the Options, which live in main, must outlive every Server.
    const Options& m_options;
    const quint16 m_port;
    std::unique_ptr<QProcess> m_process;
};

// No verification here; the certificate is only read so it can be pinned later. A null certificate
// means the handshake did not finish within 30 s.
QSslCertificate fetchCertificate(quint16 port)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(30000))
        return QSslCertificate();
    const QSslCertificate certificate = socket.peerCertificate();
    socket.abort();
    return certificate;
}

struct RunResult {
    bool ok = false;
    QString error;
    double loginsPerSecond = 0;
    double serverCpuMsPerLogin = 0;
    double driverCpuMsPerLogin = 0;
    double deliveriesPerSecond = 0;
    qint64 deliveries = 0;
    std::vector<qint32> latenciesUs;
    qint64 rssAfterLoginKiB = 0;
    qint64 peakRssKiB = 0;
    qint64 storedMessages = 0;
    qint64 confirmed = 0;
    qint64 lost = 0;
};

// One run: start the server, log everybody in, make the room, run the traffic
// (killing the server part-way when asked), stop it and check the database.
RunResult runOnce(const Options& options, quint16 port, const QByteArray& expectedCertificateDer,
                  const TlsClientContext* tls, qint64 killAfterConfirmed, std::vector<QThread*>& threads)
{
    // The server starts fresh in each run, on the same storage folder and port.
    RunResult result;
    Server server(options, port);
    if (!server.start(&result.error))
        return result;
    MemorySampler sampler(server.pid());
    Totals totals;

    std::vector<Client*> clients;
    clients.reserve(size_t(options.users));
    for (int i = 0; i < options.users; ++i) {
        // Every client is built before any connects, so construction stays out of the log-in
        // timing.
        auto* client = new Client(i, options.users, expectedCertificateDer, tls, &totals);
        // Round-robin over the threads: with 4 threads, client 5 goes to thread 1.
        client->moveToThread(threads[size_t(i) % threads.size()]);
        clients.push_back(client);
    }
    // Each client is deleted on its own thread, and the blocking call means its socket is gone
    // before the next one is deleted.
    auto destroyClients = [&clients] {
        for (Client* client : clients)
            QMetaObject::invokeMethod(client, [client] { delete client; }, Qt::BlockingQueuedConnection);
        clients.clear();
    };
    const qint64 timeoutMs = qint64(options.timeoutSeconds) * 1000;

    // Log-in, timed from the first connection attempt to the last session.
    const qint64 serverCpuBeforeNs = processCpuNs(pid_t(server.pid()));
    // processCpuNs(0) measures the driver itself, over the same span as the server's measurement.
    const qint64 driverCpuBeforeNs = processCpuNs(0);
    const qint64 loginStartNs = monotonicNs();
    // Queued calls run connectTo on each client's own thread, so every socket is created and
    // driven there.
    for (Client* client : clients)
        QMetaObject::invokeMethod(client, [client, port] { client->connectTo(port); }, Qt::QueuedConnection);
    // Ends on the first failure as well as on the last log-in, so a refused user does not wait out
    // the timeout.
    if (!waitFor([&] { return totals.loggedIn.load() == options.users || totals.failures.load() > 0; }, timeoutMs)
        || totals.failures.load() > 0) {
        result.error = totals.failures.load() > 0 ? totals.firstFailure : QStringLiteral("log-in timed out");
        destroyClients();
        return result;
    }
    // Example: 50 users with the last session 250 ms after the first attempt gives 50 / 0.25 = 200
    // log-ins per second.
    result.loginsPerSecond = options.users / ((totals.lastLoginNs.load() - loginStartNs) / 1e9);
    // Read once everybody is in: the work of the burst, and little else.
    const qint64 serverCpuAfterNs = processCpuNs(pid_t(server.pid()));
    // Either reading can be -1 when the server's clock cannot be read; the server's per-log-in
    // figure then stays 0.
    if (serverCpuBeforeNs >= 0 && serverCpuAfterNs >= 0)
        result.serverCpuMsPerLogin = (serverCpuAfterNs - serverCpuBeforeNs) / 1e6 / options.users;
    result.driverCpuMsPerLogin = (processCpuNs(0) - driverCpuBeforeNs) / 1e6 / options.users;
    // A short pause before the resident memory is read, after the log-in burst.
    QThread::msleep(150);
    result.rssAfterLoginKiB = sampler.currentKiB();

    // Join, untimed.
    QList<qint64> userIds;
    // Reads the atomic user ids that the log-in responses stored.
    for (Client* client : clients)
        userIds.append(client->userId());
    std::atomic<qint64> roomId{0};
    Client* first = clients.front();
    QMetaObject::invokeMethod(first, [first, userIds, &roomId] { first->createRoomWithMembers(userIds, &roomId); },
                              Qt::QueuedConnection);
    if (!waitFor([&] { return roomId.load() > 0 || totals.failures.load() > 0; }, timeoutMs)
        || totals.failures.load() > 0) {
        result.error = totals.failures.load() > 0 ? totals.firstFailure : QStringLiteral("joining timed out");
        destroyClients();
        return result;
    }

    // Traffic, timed from the first send to the last delivery.
    const qint64 expectedDeliveries = qint64(options.users) * options.users * options.messages;
    const qint64 expectedMessages = qint64(options.users) * options.messages;
    // Every client gets the same start time, so the paced due times of all users share one origin.
    const qint64 trafficStartNs = monotonicNs();
    for (Client* client : clients) {
        QMetaObject::invokeMethod(
            client,
            [client, &options, room = roomId.load(), trafficStartNs] {
                client->startTraffic(room, options.messages, options.window, options.rate, trafficStartNs);
            },
            Qt::QueuedConnection);
    }
    bool killed = false;
    const bool finished = waitFor(
        [&] {
            if (totals.failures.load() > 0)
                return true;
            // Kill mode ends the wait as soon as enough messages are confirmed, killing the server
            // from inside the condition.
            if (killAfterConfirmed > 0 && totals.confirmed.load() >= killAfterConfirmed) {
                server.kill();
                killed = true;
                return true;
            }
            // A normal run ends only when every delivery and every confirmation has arrived.
            return totals.deliveries.load() >= expectedDeliveries && totals.confirmed.load() >= expectedMessages;
        },
        timeoutMs);
    if (totals.failures.load() > 0 || !finished) {
        result.error = totals.failures.load() > 0 ? totals.firstFailure : QStringLiteral("the traffic timed out");
        destroyClients();
        return result;
    }
    // Peak memory of the server process over the run so far.
    result.peakRssKiB = sampler.peakKiB();
    if (killed) {
        // Responses still in flight before the process died count too: wait
        // until every client has seen its socket close.
        waitFor([&] { return std::none_of(clients.begin(), clients.end(), [](Client* c) { return c->isConnected(); }); },
                10000);
    } else {
        result.deliveries = totals.deliveries.load();
        // Measured from the first send to the latest delivery seen on any client.
        result.deliveriesPerSecond = result.deliveries / ((totals.lastDeliveryNs.load() - trafficStartNs) / 1e9);
    }
    for (Client* client : clients) {
        // The blocking call closes each client on its own thread, and only after that are its
        // latency and id vectors read from here.
        QMetaObject::invokeMethod(client, [client] { client->close(); }, Qt::BlockingQueuedConnection);
        result.latenciesUs.insert(result.latenciesUs.end(), client->latenciesUs().begin(),
                                  client->latenciesUs().end());
    }
    std::vector<qint64> confirmedIds;
    for (Client* client : clients)
        confirmedIds.insert(confirmedIds.end(), client->confirmedIds().begin(), client->confirmedIds().end());
    // Ids of messages whose create response a client received; kill mode checks each one against
    // the database.
    result.confirmed = qint64(confirmedIds.size());
    destroyClients();

    // A killed server is started once more on the same database, then stopped cleanly before its
    // contents are read.
    if (killed) {
        // The server must come back on the killed database.
        if (!server.start(&result.error))
            return result;
    }
    // An unclean stop fails the run before the database is read.
    if (!server.stop()) {
        result.error = QStringLiteral("the server did not stop cleanly");
        return result;
    }
    std::set<qint64> stored;
    if (!storedMessageIds(options.storageDir, roomId.load(), &stored, &result.error))
        return result;
    result.storedMessages = qint64(stored.size());
    // Every acknowledged id missing from the stored set counts as lost.
    for (qint64 id : confirmedIds)
        result.lost += stored.count(id) == 0 ? 1 : 0;
    if (result.lost > 0) {
        result.error = QStringLiteral("%1 acknowledged messages are missing from the database").arg(result.lost);
        return result;
    }
    // A killed run may end with messages that were sent but never acknowledged, so the exact count
    // is checked only in normal runs.
    if (!killed && result.storedMessages != expectedMessages) {
        result.error =
            QStringLiteral("the database holds %1 messages instead of %2").arg(result.storedMessages).arg(expectedMessages);
        return result;
    }
    result.ok = true;
    return result;
}

// Reorders values in place with nth_element. Example: 1000 values at 0.95 pick index 950; the
// result is converted from microseconds to milliseconds.
double percentileMs(std::vector<qint32>& values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(index), values.end());
    return values[index] / 1000.0;
}

bool parseOptions(const QCoreApplication& app, Options* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Binary-protocol load driver for the messenger server."));
    parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Server binary."), QStringLiteral("path"));
    const QCommandLineOption serverCpus(QStringLiteral("server-cpus"), QStringLiteral("taskset list for the server."),
                                        QStringLiteral("cpus"));
    const QCommandLineOption storage(QStringLiteral("storage-dir"),
                                     QStringLiteral("Database folder (default: a new temporary one)."),
                                     QStringLiteral("dir"));
    const QCommandLineOption users(QStringLiteral("users"), QStringLiteral("U, default 50."), QStringLiteral("n"));
    const QCommandLineOption messages(QStringLiteral("messages"), QStringLiteral("M per user, default 200."),
                                      QStringLiteral("n"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("W, default 10."), QStringLiteral("n"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("R messages/s in the room; 0 = unpaced."),
                                  QStringLiteral("r"));
    const QCommandLineOption killRuns(QStringLiteral("kill-runs"),
                                      QStringLiteral("Runs that kill the server part-way (0 = normal run)."),
                                      QStringLiteral("n"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Client threads, default 4."),
                                     QStringLiteral("n"));
    const QCommandLineOption adminCert(QStringLiteral("admin-cert"),
                                       QStringLiteral("PEM certificate installed as the administrator's."),
                                       QStringLiteral("file"));
    const QCommandLineOption adminKey(QStringLiteral("admin-key"), QStringLiteral("Its PEM private key."),
                                      QStringLiteral("file"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Seconds per phase, default 300."),
                                     QStringLiteral("s"));
    parser.addOptions({server, serverCpus, storage, users, messages, window, rate, killRuns, threads, adminCert,
                       adminKey, timeout});
    parser.process(app);
    options->serverBinary = parser.value(server);
    options->serverCpus = parser.value(serverCpus);
    options->storageDir = parser.value(storage);
    options->adminCertificateFile = parser.value(adminCert);
    options->adminKeyFile = parser.value(adminKey);
    // Parses each value as a double and converts it to the fallback's type, so "--users 2.7" gives
    // 2, and a value that does not parse gives 0.
    auto number = [&parser](const QCommandLineOption& option, auto fallback) {
        return parser.isSet(option) ? decltype(fallback)(parser.value(option).toDouble()) : fallback;
    };
    options->users = number(users, 50);
    options->messages = number(messages, 200);
    options->window = number(window, 10);
    options->rate = number(rate, 0.0);
    options->killRuns = number(killRuns, 0);
    options->threads = number(threads, 4);
    options->timeoutSeconds = number(timeout, 300);
    // Requires a server binary, positive counts, and both or neither of the certificate and key;
    // otherwise the help goes to stderr and main returns 2.
    if (options->serverBinary.isEmpty() || options->users < 1 || options->messages < 1 || options->window < 1
        || options->threads < 1 || options->adminCertificateFile.isEmpty() != options->adminKeyFile.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app, &options))
        return 2;
    // The temporary folder, used when no storage folder is given, is removed when main returns.
    QTemporaryDir temporaryStorage;
    if (options.storageDir.isEmpty())
        options.storageDir = temporaryStorage.path();

    QString error;
    if (!prepareDatabase(options, &error)) {
        std::printf("load FAILED: %s\n", qPrintable(error));
        return 1;
    }
    // One port serves the certificate fetch, every run and every restart.
    const quint16 port = freePort();

    // The certificate the clients expect: the administrator's, or the one the
    // server made for itself, taken from a first connection before the runs.
    QSslCertificate expected;
    // When an administrator certificate is given, that file's certificate is the one the clients
    // expect.
    if (!options.adminCertificateFile.isEmpty()) {
        QFile file(options.adminCertificateFile);
        file.open(QIODevice::ReadOnly);
        expected = QSslCertificate(file.readAll(), QSsl::Pem);
    } else {
        // Otherwise the server runs once, only so its certificate can be read, and is stopped
        // before the timed runs.
        Server server(options, port);
        if (!server.start(&error)) {
            std::printf("load FAILED: %s\n", qPrintable(error));
            return 1;
        }
        expected = fetchCertificate(port);
        server.stop();
    }
    if (expected.isNull()) {
        std::printf("load FAILED: no server certificate\n");
        return 1;
    }

    // One OpenSSL context shared by every client of every run.
    const TlsClientContext tls;
    if (tls.isNull()) {
        std::printf("load FAILED: no TLS client context\n");
        return 1;
    }
    const QByteArray expectedDer = expected.toDer();

    // The threads are started once and reused by every run; stopThreads ends and deletes them
    // after the summary is printed.
    std::vector<QThread*> threads;
    for (int i = 0; i < options.threads; ++i) {
        threads.push_back(new QThread);
        threads.back()->start();
    }
    auto stopThreads = [&threads] {
        for (QThread* thread : threads) {
            thread->quit();
            thread->wait();
            delete thread;
        }
    };

    const char* verdict = "ok";
    if (options.killRuns > 0) {
        std::mt19937_64 random(std::random_device{}());
        const qint64 messages = qint64(options.users) * options.messages;
        qint64 confirmed = 0;
        qint64 lost = 0;
        int runs = 0;
        for (; runs < options.killRuns; ++runs) {
            // The kill point is uniform in [1, U x M - 1]. Example: 50 x 200 messages gives 1 to
            // 9,999, so the kill comes before the last confirmation; for U x M = 1 the range is
            // [1, 1].
            const qint64 killAt = std::uniform_int_distribution<qint64>(1, std::max<qint64>(1, messages - 1))(random);
            RunResult result = runOnce(options, port, expectedDer, &tls, killAt, threads);
            // A failed run's figures are added as well, so the summary shows what had been
            // acknowledged and lost up to that point.
            confirmed += result.confirmed;
            lost += result.lost;
            if (!result.ok) {
                error = QStringLiteral("run %1: %2").arg(runs + 1).arg(result.error);
                verdict = "FAILED";
                break;
            }
        }
        std::printf("load kill-runs=%d/%d users=%d messages=%d window=%d acknowledged=%lld lost=%lld %s%s%s\n", runs,
                    options.killRuns, options.users, options.messages, options.window, (long long)confirmed,
                    (long long)lost, verdict, error.isEmpty() ? "" : ": ", qPrintable(error));
    } else {
        RunResult result = runOnce(options, port, expectedDer, &tls, 0, threads);
        if (!result.ok)
            verdict = "FAILED";
        std::printf("load users=%d messages=%d window=%d rate=%g logins/s=%.0f server-cpu/login=%.2fms driver-cpu/login=%.2fms deliveries=%lld deliveries/s=%.0f "
                    "p50=%.2fms p95=%.2fms p99=%.2fms rss-after-login=%lldKiB rss-peak=%lldKiB stored=%lld %s%s%s\n",
                    options.users, options.messages, options.window, options.rate, result.loginsPerSecond,
                    result.serverCpuMsPerLogin, result.driverCpuMsPerLogin,
                    (long long)result.deliveries, result.deliveriesPerSecond,
                    percentileMs(result.latenciesUs, 0.50), percentileMs(result.latenciesUs, 0.95),
                    percentileMs(result.latenciesUs, 0.99), (long long)result.rssAfterLoginKiB,
                    (long long)result.peakRssKiB, (long long)result.storedMessages, verdict,
                    result.error.isEmpty() ? "" : ": ", qPrintable(result.error));
    }
    std::fflush(stdout);
    stopThreads();
    // The exit code is 0 only when the verdict is still "ok".
    return std::strcmp(verdict, "ok") == 0 ? 0 : 1;
}
