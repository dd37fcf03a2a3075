// The stall one ordinary user's single call causes everyone else, measured on
// the real server binary: another user's binary ping, one every 50 ms, while
// the call runs. For each call of a fixed table (binary and web roads, the
// calls whose work grows with what a request carries or with what the caller
// owns) it prints the call's own time, the server's CPU time and its main
// thread's, the other user's worst ping round trip and the growth of the
// server's peak resident size.
//
// Each setup makes a fresh storage folder through the engine (users, rooms,
// messages), starts the server on it (pinned with --server-cpus), logs "bob"
// in as the pinger and "alice" (an ordinary user, no administrator) as the
// caller, and runs its calls one at a time, a second apart.
//
// Usage: one_call_bench --server PATH [--server-cpus LIST] [--only SUBSTRING]
//                       [--streams N] [--large-length CHARS] [--repeat N] [--perf-dir DIR]

#include "BinaryProtocolClient.h"
#include "HttpAnswer.h"
#include "ProcessStatus.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageProperties.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <ctime>
#include <unistd.h>

namespace csp = client_server_protocol;
using talmex_server_app_test::BinaryProtocolClient;

namespace {

// Sent as the protocol version in each HandshakeRequest of this program: the pinger's, the
// caller's and each one-off log-in's.
constexpr qint32 kProtocolVersion = 21;
// The pinger sends its pings this far apart, counted from send to send, so a slow round trip
// shortens the pause before the next ping rather than shifting the schedule.
constexpr int kPingPeriodMillis = 50;

// Holds the command-line settings that main parses in flag and value pairs; the defaults shown
// apply when a flag is absent.
struct Options {
    QString server;
    QString serverCpus;
    QString only;
    // Sets how many event streams the "streams open" share-files call opens first; openStreams
    // spreads them over web sessions, at most 100 to each.
    int streams = 100;
    // Sets the length, in characters, of each message of the large room, of Carol's foreign room
    // and of the large reply chain; each such message repeats a single letter.
    int largeLength = 1000000;
    // When set, each call is profiled with perf into a file of this folder.
    QString perfDir;
    // Each call this many times (its preparation once).
    int repeat = 1;
};

// Reads CLOCK_MONOTONIC, which wall-clock changes do not move, so send and answer times, call
// spans and deadlines can be subtracted from each other directly.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Converts seconds and nanoseconds to one count: tv_sec 2 and tv_nsec 5 give 2,000,000,005.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Gets a port by listening on port 0, which makes the system choose a free one; the probe closes
// when it goes out of scope, and the port is then passed to the server's --listen.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // If the listen fails, serverPort() is 0 and that is what the server is given.
    return probe.serverPort();
}

// One HTTP exchange over a TLS connection of its own: the whole answer.
QByteArray httpExchange(quint16 port, const QByteArray& request)
{
    // Opens a fresh TLS connection for each exchange, so every web call pays its own handshake and
    // log-in by header, as a separate HTTP client would.
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // An empty result, meaning no TLS within 30 s, makes statusLine return an empty text, so that
    // call's answer column is blank.
    if (!socket.waitForEncrypted(30000))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    // Reads until the answer is whole or no byte arrives for 300 s; in the second case the partial
    // answer is returned as it is.
    while (!test_support::isWholeHttpAnswer(answer) && socket.waitForReadyRead(300000))
        answer += socket.readAll();
    return answer;
}

// The header of a user whose password is its name followed by "-password".
QByteArray basicAuthorization(const char* userName)
{
    const QByteArray name(userName);
    // Builds the header for the password convention used by the setups: "alice" sends base64 of
    // "alice:alice-password", and the line ends with CRLF so it can be joined with other headers.
    return "Authorization: Basic " + QByteArray(name + ":" + name + "-password").toBase64() + "\r\n";
}

QByteArray statusLine(const QByteArray& answer)
{
    // Takes the text before the first CRLF, e.g. "HTTP/1.1 200 OK"; when there is no CRLF, indexOf
    // gives -1 and left(-1) returns the whole answer, so an empty answer stays empty.
    return answer.left(answer.indexOf("\r\n"));
}

// The other user: a ping every 50 ms on a connection of its own thread,
// each round trip kept with the time it was sent.
class Pinger {
public:
    // Records one ping, both ends read with monotonicNs; a ping that never comes back is not
    // recorded, because run returns first.
    struct RoundTrip {
        qint64 sentNs;
        qint64 answeredNs;
    };

    // Blocks the bench thread, polling every 10 ms, until the pinger thread has logged in or has
    // failed, so that measurement never starts before pings are flowing.
    void start(quint16 port)
    {
        m_thread = std::thread([this, port] { run(port); });
        while (!m_isReady.load() && !m_hasFailed.load())
            QThread::msleep(10);
    }

    // The flag is only read between pings, so stop can wait for one round trip plus up to one ping
    // period before the join returns.
    void stop()
    {
        m_isStopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool hasFailed() const { return m_hasFailed.load(); }

    // The longest round trip of the pings that were out during [fromNs,
    // toNs]; waits until a ping sent after toNs has come back.
    double worstSecondsDuring(qint64 fromNs, qint64 toNs)
    {
        // Polls every 10 ms until the newest recorded ping was sent after toNs; only then has
        // every ping that overlapped the call come back and been recorded.
        for (;;) {
            {
                QMutexLocker lock(&m_mutex);
                if (!m_roundTrips.empty() && m_roundTrips.back().sentNs > toNs)
                    break;
            }
            // Returns -1 when the pinger thread has failed; measure prints that as -1.00 and
            // counts a failure.
            if (m_hasFailed.load())
                return -1;
            QThread::msleep(10);
        }
        QMutexLocker lock(&m_mutex);
        qint64 worst = 0;
        for (const RoundTrip& trip : m_roundTrips) {
            // A trip counts when its span overlaps the window: for a call from 1.00 s to 2.00 s, a
            // ping sent at 0.98 s and answered at 1.40 s counts 0.42 s, while one answered at 0.99
            // s does not count.
            if (trip.answeredNs >= fromNs && trip.sentNs <= toNs)
                worst = std::max(worst, trip.answeredNs - trip.sentNs);
        }
        // Returns 0 when no trip overlaps, which happens when the whole call fits between two
        // pings.
        return double(worst) / 1e9;
    }

private:
    // Runs on the pinger's own thread with its own connection, so its round trips are served by
    // the server in turn with the caller's requests rather than by this process.
    void run(quint16 port)
    {
        BinaryProtocolClient client(port);
        if (!client.connectToServer(30000)) {
            m_hasFailed = true;
            return;
        }
        // The handshake answer is not checked; a failed handshake shows up as a log-in that is not
        // Success.
        client.exchange<csp::HandshakeResponse>(csp::HandshakeRequest(
            csp::Request::nextRequestId(), kProtocolVersion, HostPort(QStringLiteral("127.0.0.1"), port), {}));
        const auto login = client.exchange<csp::LoginResponse>(csp::LoginRequest(
            csp::Request::nextRequestId(), QStringLiteral("bob"), QStringLiteral("bob-password"),
            ClientType::LinuxDesktop, QString(), false));
        if (login.isNull() || login->status() != LoginResponseStatus::Success) {
            m_hasFailed = true;
            return;
        }
        // Only now does start return, so the window of the first measured call always lies after
        // Bob's log-in.
        m_isReady = true;
        while (!m_isStopping.load()) {
            // The round trip is timed with the monotonic clock; the wall-clock milliseconds go
            // only into the request itself.
            const qint64 sentNs = monotonicNs();
            const auto pong = client.exchange<csp::PingResponse>(
                csp::PingRequest(csp::Request::nextRequestId(), QDateTime::currentMSecsSinceEpoch(), 0), 600000);
            if (pong.isNull()) {
                m_hasFailed = true;
                return;
            }
            // The answer time is read before the lock is taken, so waiting for
            // worstSecondsDuring's lock does not lengthen the recorded trip.
            const qint64 answeredNs = monotonicNs();
            {
                QMutexLocker lock(&m_mutex);
                m_roundTrips.push_back({sentNs, answeredNs});
            }
            // Example: a ping sent at t and answered 12 ms later sleeps 38,000 µs, so the next one
            // leaves at t + 50 ms; one answered after 70 ms is followed at once.
            const qint64 nextNs = sentNs + qint64(kPingPeriodMillis) * 1000000;
            if (answeredNs < nextNs)
                QThread::usleep(quint64((nextNs - answeredNs) / 1000));
        }
    }

    // Runs run(); start launches it and stop joins it.
    std::thread m_thread;
    // Set by the pinger thread after log-in and read by start on the bench thread, hence atomic.
    std::atomic<bool> m_isReady{false};
    // Set when the pinger thread cannot connect, log in or get a pong; read by start,
    // worstSecondsDuring and measure.
    std::atomic<bool> m_hasFailed{false};
    std::atomic<bool> m_isStopping{false};
    // Guards m_roundTrips, which the pinger thread appends to while worstSecondsDuring reads it
    // from the bench thread.
    QMutex m_mutex;
    std::vector<RoundTrip> m_roundTrips;
};

// The caller's own event streams: upgraded sockets on a thread of their
// own that read and drop what comes, as a browser tab does.
class StreamHub : public QObject {
public:
    // The constructor moves the hub to the given thread, so the sockets it creates as children,
    // and the lambdas connected with a socket as context, all run there; this is why open is
    // reached through invokeMethod.
    explicit StreamHub(QThread* thread) { moveToThread(thread); }

    // Called on the hub's thread.
    void open(quint16 port, const QByteArray& cookie, int count)
    {
        // Builds one upgrade request for all count sockets; the session cookie ties them to one
        // web session of Alice's.
        const QByteArray upgrade = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nCookie: "
            + cookie + "\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            // Each socket is a child of the hub, which is how closeStreams finds them with
            // findChildren.
            auto* socket = new QSslSocket(this);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            // The upgrade request is only written once the TLS handshake has completed.
            connect(socket, &QSslSocket::encrypted, socket, [socket, upgrade] { socket->write(upgrade); });
            connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                const QByteArray bytes = socket->readAll();
                // The per-socket "upgraded" property makes each socket count once in m_upgraded,
                // on the first chunk it receives that begins with a 101 status; later chunks are
                // counted only as bytes.
                if (!socket->property("upgraded").toBool() && bytes.startsWith("HTTP/1.1 101")) {
                    socket->setProperty("upgraded", true);
                    ++m_upgraded;
                }
                // Counts every byte read, the upgrade answer included; the bytes themselves are
                // dropped.
                m_received += bytes.size();
            });
            // m_upgraded minus m_closed is the number of streams still open that
            // shareIntoManyRooms reports.
            connect(socket, &QSslSocket::disconnected, socket, [this] { ++m_closed; });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        }
    }

    // Written on the hub's thread and read by openStreams and shareIntoManyRooms on the bench
    // thread, hence the atomics.
    std::atomic<int> m_upgraded{0};
    std::atomic<int> m_closed{0};
    std::atomic<qint64> m_received{0};
};

// What a setup made, for its calls.
struct Made {
    // Filled by a setup's prepare while the engine exists, then read by that setup's calls once
    // the server is running; runSetup resets it to empty before each setup.
    qint64 largeRoomId = 0;
    QList<qint64> largeMessageIds;
    QList<qint64> foreignMessageIds;
    QList<qint64> manyRoomIds;
    qint64 crowdedRoomId = 0;
    QList<qint64> crowdIds;
    QList<qint64> crowdedMessageIds;
    QList<qint64> unnamedRoomIds;
    qint64 talkRoomId = 0;
    qint64 talkTopId = 0;
    QList<qint64> chainIds;
    QList<qint64> largeChainIds;
};

// Describes one row of the table: road and what are printed as given, and what is also matched
// against --only.
struct Call {
    const char* road;
    const char* what;
    // Returns a short description of the answer.
    std::function<QString()> run;
    // What the call needs in place first (not measured); false when it could
    // not be put in place.
    std::function<bool()> prepare = [] { return true; };
};

// Pairs a name with the function that fills the fresh storage through an engine before the server
// starts; the name itself is never printed.
struct Setup {
    const char* name;
    std::function<void(Engine*, Made*)> prepare;
};

// Runs each setup against its own server process and prints one Markdown row per measured call;
// m_failures decides the exit status.
class Bench {
public:
    explicit Bench(const Options& options) : m_options(options) {}

    // Setups run in this order, each on a new storage folder and server, so nothing a call changes
    // carries over to the next setup.
    int run()
    {
        // The nine columns follow the order of the fields printed in measure.
        std::printf("| road | call | answer | call time s | server CPU s | main thread CPU s | others' worst ping s | peak RSS growth MiB | RSS kept MiB |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        std::fflush(stdout);
        runSetup(largeRoomSetup(), largeRoomCalls());
        runSetup(manyRoomsSetup(), manyRoomsCalls());
        runSetup(crowdedRoomSetup(), crowdedRoomCalls());
        runSetup(discussionSetup(), discussionCalls());
        runSetup(unnamedRoomsSetup(), unnamedRoomsCalls());
        // Returns 1 if anything failed: the server did not start, a log-in failed, a prepare
        // failed, or the pinger failed during a call.
        return m_failures == 0 ? 0 : 1;
    }

private:
    // Sends the request and waits for the answer with its request id,
    // whatever its type; a short text of it.
    QString exchange(const csp::Request& request)
    {
        // The id is read before sending so that the predicate can match the answer even when
        // unrelated pushes come first.
        const qint32 requestId = request.requestId();
        m_caller->send(request);
        // Stops at the response with this id, or at a ServerErrorEvent whatever its id, because a
        // refusal of that kind is reported as an event and not as a response.
        const auto answers = m_caller->takeUntil(
            [requestId](const csp::NetworkMessage& message) {
                const auto* response = dynamic_cast<const csp::Response*>(&message);
                return (response != nullptr && response->requestId() == requestId)
                    || message.type() == csp::ServerErrorEvent::kType;
            },
            600000);
        if (answers.isEmpty())
            return QStringLiteral("no answer");
        // Only the last taken message is inspected, as the one that ended the wait; the
        // explanation is cut to 60 characters to keep the row short.
        if (answers.last()->type() == csp::ServerErrorEvent::kType)
            return QStringLiteral("refused: ")
                + static_cast<const csp::ServerErrorEvent&>(*answers.last()).explanation().left(60);
        // A default ResponseError means no error; anything else is shown as refused, with its text
        // cut to 60 characters.
        const auto* response = static_cast<const csp::Response*>(answers.last().data());
        return response->error() == csp::ResponseError()
            ? QStringLiteral("answered")
            : QStringLiteral("refused: ") + response->error().errorText().left(60);
    }

    // Alice's place in her rooms: she made them.
    static UserToRoomRelationProperties moderator()
    {
        // Used for Alice in every room she is placed in; other members get default properties,
        // written as {}.
        UserToRoomRelationProperties properties;
        properties.m_isModerator = true;
        return properties;
    }

    // Users of their own, to fill rooms with: "crowd1"...
    QList<qint64> createCrowd(Engine* engine, int count)
    {
        QList<qint64> ids;
        // Hashes once and reuses the hash for every crowd user, so filling 1,000 users costs one
        // hash instead of 1,000.
        const QString hash = User::hashPassword(QStringLiteral("crowd-password"));
        for (int i = 1; i <= count; ++i) {
            // Asks for the id before each create, so ids follow one another in creation order; ids
            // has the same order as the names crowd1, crowd2 and so on.
            const qint64 userId = engine->userEngine()->nextUserId();
            engine->userEngine()->createUser(User(userId, QStringLiteral("crowd%1").arg(i), hash, UserStatus::Active,
                                                  false, UserProperties(), 1, 1));
            ids.append(userId);
        }
        return ids;
    }

    // Alice logs in on a connection of its own, closed at once; the status.
    QString logInOnce()
    {
        // Uses a new connection, destroyed when the function returns, so the measured cost is a
        // complete log-in and does not touch m_caller.
        BinaryProtocolClient client(m_port);
        if (!client.connectToServer(30000))
            return QStringLiteral("no connection");
        client.exchange<csp::HandshakeResponse>(csp::HandshakeRequest(
            csp::Request::nextRequestId(), kProtocolVersion, HostPort(QStringLiteral("127.0.0.1"), m_port), {}));
        const auto login = client.exchange<csp::LoginResponse>(
            csp::LoginRequest(csp::Request::nextRequestId(), QStringLiteral("alice"), QStringLiteral("alice-password"),
                              ClientType::LinuxDesktop, QString(), false));
        // Returns the name of the log-in status, e.g. a Success name, or "no answer" when nothing
        // came back.
        return login.isNull() ? QStringLiteral("no answer") : login->status().name();
    }

    // Carol is a plain member of the large room and the only member of the foreign room, so
    // Alice's requests there concern messages of a room she is not in.
    Setup largeRoomSetup()
    {
        return {"a room of 300 large messages", [this](Engine* engine, Made* made) {
                    made->largeRoomId = engine->roomEngine()->nextRoomId();
                    engine->roomEngine()->createRoom(
                        Room(made->largeRoomId, RoomType::Public, QStringLiteral("Large"), RoomProperties(), 1, 1),
                        UserToRoomRelationSet({UserToRoomRelation(m_alice, made->largeRoomId, moderator()),
                                               UserToRoomRelation(m_carol, made->largeRoomId, {})}));
                    // Each message repeats one letter that cycles through the alphabet: message 0
                    // is all 'a', message 27 is all 'b'.
                    for (int i = 0; i < 300; ++i) {
                        made->largeMessageIds.append(engine->textMessageEngine()->createTextMessage(
                            m_alice, made->largeRoomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                            QString(m_options.largeLength, QLatin1Char(char('a' + i % 26))), TextMessageProperties()));
                    }
                    // Carol's room, which Alice is not in.
                    const qint64 foreignRoomId = engine->roomEngine()->nextRoomId();
                    engine->roomEngine()->createRoom(
                        Room(foreignRoomId, RoomType::Public, QStringLiteral("Foreign"), RoomProperties(), 1, 1),
                        UserToRoomRelationSet({UserToRoomRelation(m_carol, foreignRoomId, {})}));
                    // The 100 foreign messages all repeat 'f' and are as long as the large ones,
                    // so the refused and the allowed reads carry the same size.
                    for (int i = 0; i < 100; ++i) {
                        made->foreignMessageIds.append(engine->textMessageEngine()->createTextMessage(
                            m_carol, foreignRoomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                            QString(m_options.largeLength, QLatin1Char('f')), TextMessageProperties()));
                    }
                }};
    }

    // Calls run in table order on the same room, so later rows see what earlier rows changed; the
    // writing calls use different indices (3, 4, 5, 6, 7, and last) and the room is deleted only
    // in the final row.
    QList<Call> largeRoomCalls()
    {
        return {
            {"binary", "LatestTextMessagesInRoomRequest, 300 large",
             [this]() -> QString {
                 const auto answer = m_caller->exchange<csp::LatestTextMessagesInRoomResponse>(
                     csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), m_made.largeRoomId, 0, 1000),
                     600000);
                 return answer.isNull() ? QStringLiteral("none")
                                        : QStringLiteral("%1 messages").arg(answer->textMessages().size());
             }},
            {"binary", "TextMessagesRequest, 300 large by id",
             [this]() -> QString {
                 const auto answer = m_caller->exchange<csp::TextMessagesResponse>(
                     csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.largeMessageIds)),
                     600000);
                 return answer.isNull() ? QStringLiteral("none")
                                        : QStringLiteral("%1 messages").arg(answer->textMessages().size());
             }},
            {"binary", "TextMessagesRequest, 100 large of a room of another's",
             [this]() -> QString {
                 const auto answer = m_caller->exchange<csp::TextMessagesResponse>(
                     csp::TextMessagesRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.foreignMessageIds)),
                     600000);
                 return answer.isNull() ? QStringLiteral("none")
                                        : QStringLiteral("%1 messages").arg(answer->textMessages().size());
             }},
            {"binary", "SetTextMessagesReadTimestampsRequest, 100 large of a room of another's",
             [this]() -> QString {
                 return exchange(csp::SetTextMessagesReadTimestampsRequest(
                     csp::Request::nextRequestId(), m_made.foreignMessageIds,
                     QList<qint64>(m_made.foreignMessageIds.size(), 1000)));
             }},
            {"binary", "TextMessagesRequest, the 300 large 30 at a time",
             [this]() -> QString {
                 // Splits the 300 ids into slices of 30: first takes 0, 30, ... 270, which makes
                 // ten requests, and mid on the last slice still yields 30.
                 int answered = 0;
                 for (qsizetype first = 0; first < m_made.largeMessageIds.size(); first += 30) {
                     const auto answer = m_caller->exchange<csp::TextMessagesResponse>(
                         csp::TextMessagesRequest(csp::Request::nextRequestId(),
                                                  FlatSet<qint64>(m_made.largeMessageIds.mid(first, 30))),
                         600000);
                     answered += answer.isNull() ? 0 : int(answer->textMessages().size());
                 }
                 // The "10 answers" in the text is fixed; only the message count comes from the
                 // answers, with a null answer adding 0.
                 return QStringLiteral("%1 messages in 10 answers").arg(answered);
             }},
            {"binary", "TextMessagesInRoomRequest, 300 large, previous",
             [this]() -> QString {
                 const auto answer = m_caller->exchange<csp::TextMessagesInRoomResponse>(
                     csp::TextMessagesInRoomRequest(csp::Request::nextRequestId(), m_made.largeRoomId, 0,
                                                    std::numeric_limits<qint64>::max(), 1000,
                                                    csp::TextMessagesInRoomRequest::Previous),
                     600000);
                 return answer.isNull() ? QStringLiteral("none")
                                        : QStringLiteral("%1 messages").arg(answer->textMessages().size());
             }},
            {"web", "GET rooms/ID/messages backward, 300 large",
             [this]() -> QString {
                 // This and the other web calls authenticate each request by header rather than by
                 // a session, so no stream or cookie is involved.
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/rooms/" + QByteArray::number(m_made.largeRoomId)
                                 + "/messages?direction=backward HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"web", "GET messages/ID/comments of a large message",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/messages/" + QByteArray::number(m_made.largeMessageIds.first())
                                 + "/comments HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer));
             }},
            {"binary", "SetTextMessagesReadTimestampsRequest, 300 large, their times given",
             [this]() -> QString {
                 return exchange(csp::SetTextMessagesReadTimestampsRequest(
                     csp::Request::nextRequestId(), m_made.largeMessageIds,
                     QList<qint64>(m_made.largeMessageIds.size(), 1000)));
             }},
            {"web", "POST messages/ID/read of a large message",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "POST /api/v1/messages/" + QByteArray::number(m_made.largeMessageIds.last())
                                 + "/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice")
                                 + "Content-Length: 0\r\n\r\n");
                 return QString::fromLatin1(statusLine(answer));
             }},
            {"binary", "SetTextMessageUserReactionRequest on a large message",
             [this]() -> QString {
                 return exchange(csp::SetTextMessageUserReactionRequest(csp::Request::nextRequestId(),
                                                                        m_made.largeMessageIds.last(),
                                                                        QStringLiteral("+1")));
             }},
            {"binary", "TextMessagePagesRequest, 300 large",
             [this]() -> QString {
                 return exchange(csp::TextMessagePagesRequest(csp::Request::nextRequestId(), m_made.largeRoomId, 10));
             }},
            {"binary", "SetIssueStatusRequest on a large message",
             [this]() -> QString {
                 return exchange(csp::SetIssueStatusRequest(csp::Request::nextRequestId(), m_made.largeMessageIds.at(3),
                                                            IssueStatus::Done));
             }},
            {"web", "POST messages/ID/comments, 1,000,000 chars, on a large message",
             [this]() -> QString {
                 // The body is one JSON object whose content string is 1,000,000 'c' characters;
                 // Content-Length below is computed from it.
                 const QByteArray body = "{\"content\":\"" + QByteArray(1000000, 'c') + "\"}";
                 return QString::fromLatin1(statusLine(httpExchange(
                     m_port, "POST /api/v1/messages/" + QByteArray::number(m_made.largeMessageIds.at(4))
                                 + "/comments HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice")
                                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                                 + "\r\n\r\n" + body)));
             }},
            {"web", "DELETE messages/ID of a large message",
             [this]() -> QString {
                 // Deletes message 6 only; no other row of this table targets index 6.
                 return QString::fromLatin1(statusLine(httpExchange(
                     m_port, "DELETE /api/v1/messages/" + QByteArray::number(m_made.largeMessageIds.at(6))
                                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n")));
             }},
            {"binary", "UpdateTextMessageRequest, 1,000,000 chars",
             [this]() -> QString {
                 // The new text is always 1,000,000 characters long, regardless of --large-length.
                 return exchange(csp::UpdateTextMessageRequest(
                     csp::Request::nextRequestId(), m_made.largeMessageIds.at(5), TextMessageType::Regular,
                     TextMarkupType::TextPlain, QString(1000000, QLatin1Char('u')), TextMessageProperties().toByteArray()));
             }},
            {"binary", "CreateTextMessageRequest, 1,000,000 chars plain",
             [this]() -> QString {
                 // Posts a new top-level message, parent 0, into the large room, which then holds
                 // 301 messages for the later room-wide rows.
                 return exchange(csp::CreateTextMessageRequest(
                     csp::Request::nextRequestId(), m_made.largeRoomId, 0, TextMessageType::Regular,
                     TextMarkupType::TextPlain, QString(1000000, QLatin1Char('p')), QByteArray()));
             }},
            {"binary", "DeleteTextMessageRequest of a large message",
             [this]() -> QString {
                 // Deletes message 7, after the message-level rows above have run on other
                 // indices.
                 return exchange(csp::DeleteTextMessageRequest(csp::Request::nextRequestId(),
                                                               m_made.largeMessageIds.at(7)));
             }},
            {"binary", "DeleteRoomRequest, 300 large",
             [this]() -> QString { return exchange(csp::DeleteRoomRequest(csp::Request::nextRequestId(), m_made.largeRoomId)); }},
        };
    }

    // Makes Alice the only member and a moderator of each of 1,000 public rooms, named "Room 0" to
    // "Room 999", and keeps their ids for the calls.
    Setup manyRoomsSetup()
    {
        return {"alice alone in 1,000 rooms", [this](Engine* engine, Made* made) {
                    for (int i = 0; i < 1000; ++i) {
                        const qint64 roomId = engine->roomEngine()->nextRoomId();
                        engine->roomEngine()->createRoom(
                            Room(roomId, RoomType::Public, QStringLiteral("Room %1").arg(i), RoomProperties(), 1, 1),
                            UserToRoomRelationSet({UserToRoomRelation(m_alice, roomId, moderator())}));
                        made->manyRoomIds.append(roomId);
                    }
                }};
    }

    // The three share-files rows differ only in their prepare: none, one stream, or --streams
    // streams open while the same share is measured; each openStreams first closes the streams of
    // the row before.
    QList<Call> manyRoomsCalls()
    {
        return {
            {"binary", "RoomsByRoomIdsRequest, 1,000 rooms",
             [this]() -> QString {
                 // Asks for all 1,000 rooms at once; the answer text is only "answered" or the
                 // refusal, as this row does not count rooms.
                 return exchange(
                     csp::RoomsByRoomIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.manyRoomIds)));
             }},
            {"binary", "TextMessageSummaryChecksumsRequest, 1,000 rooms",
             [this]() -> QString { return exchange(csp::TextMessageSummaryChecksumsRequest(csp::Request::nextRequestId(), 1)); }},
            {"binary", "UsersToRoomsChartRequest, 1,000 rooms",
             [this]() -> QString { return exchange(csp::UsersToRoomsChartRequest(csp::Request::nextRequestId(), QByteArray())); }},
            {"binary", "AddUserToPublicRoomsRequest, 1,000 rooms",
             [this]() -> QString {
                 // Adds Carol to all 1,000 rooms in one request; the later rows of this table run
                 // with Carol as a member of those rooms.
                 return exchange(csp::AddUserToPublicRoomsRequest(csp::Request::nextRequestId(), m_carol,
                                                                  FlatSet<qint64>(m_made.manyRoomIds)));
             }},
            {"web", "GET rooms, 1,000 rooms",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"web", "share-files, 1,000 rooms, no stream", [this]() -> QString { return shareIntoManyRooms(); }},
            {"web", "share-files, 1,000 rooms, one stream", [this]() -> QString { return shareIntoManyRooms(); },
             [this] { return openStreams(1); }},
            {"web", "share-files, 1,000 rooms, streams open", [this]() -> QString { return shareIntoManyRooms(); },
             [this] { return openStreams(m_options.streams); }},
        };
    }

    // Creates 1,000 crowd users, a room holding them and Alice, and 50,000 short messages, all
    // through the engine.
    Setup crowdedRoomSetup()
    {
        return {"a room of 1,000 members and 50,000 messages", [this](Engine* engine, Made* made) {
                    made->crowdIds = createCrowd(engine, 1000);
                    made->crowdedRoomId = engine->roomEngine()->nextRoomId();
                    // Alice is placed first and as moderator; the 1,000 crowd users follow with
                    // default properties, for 1,001 members in all.
                    QList<UserToRoomRelation> members{UserToRoomRelation(m_alice, made->crowdedRoomId, moderator())};
                    for (qint64 userId : made->crowdIds)
                        members.append(UserToRoomRelation(userId, made->crowdedRoomId, {}));
                    engine->roomEngine()->createRoom(
                        Room(made->crowdedRoomId, RoomType::Public, QStringLiteral("Crowded"), RoomProperties(), 1, 1),
                        UserToRoomRelationSet(members));
                    for (int i = 0; i < 50000; ++i) {
                        // Even i are Alice's; odd i go to crowdIds.at(i % 1000), always an odd
                        // index (i = 3 gives 3, i = 1001 gives 1), so only the 500 crowd users at
                        // odd positions write and each writes 50 messages.
                        made->crowdedMessageIds.append(engine->textMessageEngine()->createTextMessage(
                            i % 2 == 0 ? m_alice : made->crowdIds.at(i % 1000), made->crowdedRoomId, 0,
                            TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("message %1").arg(i),
                            TextMessageProperties()));
                    }
                }};
    }

    // Rows run in order on one room: the removal and re-adding of the same crowd member come in
    // that order, and history is cleared before the room is deleted last.
    QList<Call> crowdedRoomCalls()
    {
        return {
            {"binary", "log-in of a member of a room of 1,000 and 50,000 messages",
             [this]() -> QString { return logInOnce(); }},
            {"binary", "TextMessagePagesRequest, 50,000 messages",
             [this]() -> QString {
                 return exchange(csp::TextMessagePagesRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId, 1));
             }},
            {"binary", "UsersByUserIdsRequest, 1,000 users",
             [this]() -> QString {
                 return exchange(
                     csp::UsersByUserIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.crowdIds)));
             }},
            {"binary", "SearchUserRequest matching 1,000 users",
             [this]() -> QString { return exchange(csp::SearchUserRequest(csp::Request::nextRequestId(), QStringLiteral("crowd"))); }},
            {"binary", "SendNudgeRequest, 1,000 members",
             [this]() -> QString {
                 return exchange(csp::SendNudgeRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId,
                                                       FlatSet<qint64>(m_made.crowdIds)));
             }},
            {"binary", "SetTextMessagesReadTimestampsRequest, 1,000 small",
             [this]() -> QString {
                 // Passes the first 1,000 message ids with an empty list of times, unlike the
                 // large-room rows, which pass a time of 1000 for each id.
                 return exchange(csp::SetTextMessagesReadTimestampsRequest(csp::Request::nextRequestId(),
                                                                            m_made.crowdedMessageIds.mid(0, 1000), {}));
             }},
            {"web", "POST rooms/ID/messages, 1,000,000 chars, 1,000 members",
             [this]() -> QString {
                 const QByteArray body = "{\"content\":\"" + QByteArray(1000000, 'w') + "\"}";
                 const QByteArray answer = httpExchange(
                     m_port, "POST /api/v1/rooms/" + QByteArray::number(m_made.crowdedRoomId)
                                 + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice")
                                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                                 + "\r\n\r\n" + body);
                 return QString::fromLatin1(statusLine(answer));
             }},
            {"web", "GET users, 1,000 users",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/users HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"binary", "UserThumbnailsRequest, 1,000 users",
             [this]() -> QString {
                 return exchange(csp::UserThumbnailsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.crowdIds)));
             }},
            {"binary", "PresenceStatusesRequest, 1,000 users",
             [this]() -> QString {
                 // Passes the same 1,000 ids as values of a FlatSet, the form this request is
                 // built from here.
                 return exchange(csp::PresenceStatusesRequest(csp::Request::nextRequestId(),
                                                              FlatSet<qint64>(m_made.crowdIds).values()));
             }},
            {"binary", "RenamePublicRoomRequest, 1,000 members",
             [this]() -> QString {
                 return exchange(csp::RenamePublicRoomRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId,
                                                              QStringLiteral("Renamed")));
             }},
            {"web", "GET rooms, a room of 1,000 members",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"binary", "SetUserProfileFieldsRequest, a member of a room of 1,000",
             [this]() -> QString {
                 // Only the first name is set; the other fields keep their defaults.
                 UserProperties properties;
                 properties.m_firstName = QStringLiteral("Alice");
                 return exchange(csp::SetUserProfileFieldsRequest(csp::Request::nextRequestId(), m_alice, properties));
             }},
            {"binary", "RemoveUserFromPublicRoomRequest, 1,000 members",
             [this]() -> QString {
                 // Removes crowd member one, whom the next row adds back, so the room returns to
                 // 1,001 members before the later rows.
                 return exchange(csp::RemoveUserFromPublicRoomRequest(csp::Request::nextRequestId(),
                                                                      m_made.crowdIds.first(), m_made.crowdedRoomId));
             }},
            {"binary", "AddUserToPublicRoomRequest, 1,000 members",
             [this]() -> QString {
                 return exchange(csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), m_made.crowdIds.first(),
                                                                 m_made.crowdedRoomId));
             }},
            {"binary", "SetPresenceStatusRequest, 1,000 contacts",
             [this]() -> QString {
                 return exchange(csp::SetPresenceStatusRequest(csp::Request::nextRequestId(), PresenceStatus::Away));
             }},
            {"binary", "ClonePublicRoomRequest, 1,000 members",
             [this]() -> QString {
                 return exchange(csp::ClonePublicRoomRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId,
                                                             QStringLiteral("Clone")));
             }},
            {"binary", "ClearChatHistoryRequest, 50,000 messages",
             [this]() -> QString {
                 // The 0 is passed as qint64 explicitly, to select the parameter type of that
                 // constructor.
                 return exchange(csp::ClearChatHistoryRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId,
                                                              qint64(0)));
             }},
            {"binary", "DeleteRoomRequest, 1,000 members",
             [this]() -> QString { return exchange(csp::DeleteRoomRequest(csp::Request::nextRequestId(), m_made.crowdedRoomId)); }},
        };
    }

    // Creates 100 public rooms with empty names and the same 1,001 members each, 100,100
    // memberships in all, over a crowd of 1,000 users made once.
    Setup unnamedRoomsSetup()
    {
        return {"alice in 100 rooms of 1,000 members without names", [this](Engine* engine, Made* made) {
                    made->crowdIds = createCrowd(engine, 1000);
                    for (int i = 0; i < 100; ++i) {
                        const qint64 roomId = engine->roomEngine()->nextRoomId();
                        QList<UserToRoomRelation> members{UserToRoomRelation(m_alice, roomId, moderator())};
                        for (qint64 userId : made->crowdIds)
                            members.append(UserToRoomRelation(userId, roomId, {}));
                        // QString() gives each room an empty name.
                        engine->roomEngine()->createRoom(
                            Room(roomId, RoomType::Public, QString(), RoomProperties(), 1, 1),
                            UserToRoomRelationSet(members));
                        made->unnamedRoomIds.append(roomId);
                    }
                }};
    }

    // setFirstName is captured by value into two rows, and each call sends a new
    // SetUserProfileFieldsRequest for Alice.
    QList<Call> unnamedRoomsCalls()
    {
        // The second use changes the name from "Alice" to "Alicia", so the "again" row measures a
        // real change and not a repeat of the same value.
        const auto setFirstName = [this](const QString& firstName) {
            UserProperties properties;
            properties.m_firstName = firstName;
            return exchange(csp::SetUserProfileFieldsRequest(csp::Request::nextRequestId(), m_alice, properties));
        };
        return {
            {"web", "GET rooms, 100 rooms of 1,000 members without names",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"binary", "RoomsByRoomIdsRequest, 100 rooms of 1,000 members without names",
             [this]() -> QString {
                 return exchange(
                     csp::RoomsByRoomIdsRequest(csp::Request::nextRequestId(), FlatSet<qint64>(m_made.unnamedRoomIds)));
             }},
            {"binary", "UsersToRoomsChartRequest, 100 rooms of 1,000 members without names",
             [this]() -> QString { return exchange(csp::UsersToRoomsChartRequest(csp::Request::nextRequestId(), QByteArray())); }},
            {"web", "GET users, 100 rooms of 1,000 members without names",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/users HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"binary", "log-in of a member of 100 rooms of 1,000 members without names",
             [this]() -> QString { return logInOnce(); }},
            {"binary", "SetUserProfileFieldsRequest, a member of 100 rooms of 1,000 without names",
             [setFirstName]() -> QString { return setFirstName(QStringLiteral("Alice")); }},
            {"binary", "SetUserProfileFieldsRequest again, a member of 100 rooms of 1,000 without names",
             [setFirstName]() -> QString { return setFirstName(QStringLiteral("Alicia")); }},
        };
    }

    // Writes a message straight to the storage, past the engine's checks, so
    // that a chain of replies costs its setup no more than its rows.
    qint64 insertMessage(qint64 roomId, qint64 parentId, const QString& text)
    {
        // Takes the id from the DAO before inserting, so the id returned is the row just written;
        // callers use it as the parent of the next message.
        const qint64 id = m_setupStorage->textMessageDao()->nextTextMessageId();
        // Alice is the author every time, and both timestamps are 1; m_setupStorage is only set
        // while a setup's prepare runs.
        m_setupStorage->textMessageDao()->insertTextMessage(TextMessage(id, m_alice, roomId, parentId,
                                                                        TextMessageType::Regular,
                                                                        TextMarkupType::TextPlain, text,
                                                                        TextMessageProperties(), 1, 1));
        return id;
    }

    // Builds, in one room of Alice and Carol, a top message with 3,000 direct comments, a chain of
    // 2,000 small replies and a chain of 100 large ones, all written directly to storage.
    Setup discussionSetup()
    {
        return {"a discussion of 3,000 comments and chains of replies", [this](Engine* engine, Made* made) {
                    made->talkRoomId = engine->roomEngine()->nextRoomId();
                    engine->roomEngine()->createRoom(
                        Room(made->talkRoomId, RoomType::Public, QStringLiteral("Talk"), RoomProperties(), 1, 1),
                        UserToRoomRelationSet({UserToRoomRelation(m_alice, made->talkRoomId, moderator()),
                                               UserToRoomRelation(m_carol, made->talkRoomId, {})}));
                    // The top message has parent 0, so it is a top-level message of the room.
                    made->talkTopId = insertMessage(made->talkRoomId, 0, QStringLiteral("top"));
                    for (int i = 0; i < 3000; ++i)
                        insertMessage(made->talkRoomId, made->talkTopId, QStringLiteral("comment %1").arg(i));
                    qint64 parentId = 0;
                    // Each reply's parent is the reply before it, with the first one at parent 0:
                    // chainIds.first() is the head and chainIds.last() the deepest reply.
                    for (int i = 0; i < 2000; ++i) {
                        parentId = insertMessage(made->talkRoomId, parentId, QStringLiteral("reply %1").arg(i));
                        made->chainIds.append(parentId);
                    }
                    // The reset makes the large chain start a second, separate chain at the top
                    // level rather than continue the small one.
                    parentId = 0;
                    for (int i = 0; i < 100; ++i) {
                        parentId = insertMessage(made->talkRoomId, parentId,
                                                 QString(m_options.largeLength, QLatin1Char(char('a' + i % 26))));
                        made->largeChainIds.append(parentId);
                    }
                }};
    }

    // Rows run in order: the replies and reads come before the deletions, so the chain heads and
    // the top message still exist when they are needed.
    QList<Call> discussionCalls()
    {
        // Sends a short reply with the given parent into the talk room; the rows pass the deepest
        // message of a chain.
        const auto reply = [this](qint64 parentId) {
            return exchange(csp::CreateTextMessageRequest(csp::Request::nextRequestId(), m_made.talkRoomId, parentId,
                                                          TextMessageType::Regular, TextMarkupType::TextPlain,
                                                          QStringLiteral("one more"), QByteArray()));
        };
        return {
            {"binary", "CreateTextMessageRequest, a reply under a chain of 2,000",
             [this, reply]() -> QString { return reply(m_made.chainIds.last()); }},
            {"binary", "CreateTextMessageRequest, a reply under a chain of 100 large",
             [this, reply]() -> QString { return reply(m_made.largeChainIds.last()); }},
            {"web", "POST messages/ID/comments under a chain of 100 large",
             [this]() -> QString {
                 const QByteArray body = "{\"content\":\"one more\"}";
                 return QString::fromLatin1(statusLine(httpExchange(
                     m_port, "POST /api/v1/messages/" + QByteArray::number(m_made.largeChainIds.last())
                                 + "/comments HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice")
                                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                                 + "\r\n\r\n" + body)));
             }},
            {"binary", "TextMessagesInRoomRequest, comments of a message of 3,000",
             [this]() -> QString {
                 const auto answer = m_caller->exchange<csp::TextMessagesInRoomResponse>(
                     csp::TextMessagesInRoomRequest(csp::Request::nextRequestId(), m_made.talkRoomId, m_made.talkTopId,
                                                    std::numeric_limits<qint64>::max(), 1000,
                                                    csp::TextMessagesInRoomRequest::Previous),
                     600000);
                 return answer.isNull() ? QStringLiteral("none")
                                        : QStringLiteral("%1 messages").arg(answer->textMessages().size());
             }},
            {"web", "GET messages/ID/comments of a message of 3,000",
             [this]() -> QString {
                 const QByteArray answer = httpExchange(
                     m_port, "GET /api/v1/messages/" + QByteArray::number(m_made.talkTopId)
                                 + "/comments HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice") + "\r\n");
                 return QString::fromLatin1(statusLine(answer)) + QStringLiteral(", %1 bytes").arg(answer.size());
             }},
            {"binary", "DeleteTextMessageRequest of a message of 3,000 comments",
             [this]() -> QString {
                 return exchange(csp::DeleteTextMessageRequest(csp::Request::nextRequestId(), m_made.talkTopId));
             }},
            {"binary", "DeleteTextMessageRequest of the head of a chain of 2,000",
             [this]() -> QString {
                 return exchange(csp::DeleteTextMessageRequest(csp::Request::nextRequestId(), m_made.chainIds.first()));
             }},
            {"binary", "DeleteTextMessageRequest of the head of a chain of 100 large",
             [this]() -> QString {
                 return exchange(csp::DeleteTextMessageRequest(csp::Request::nextRequestId(), m_made.largeChainIds.first()));
             }},
        };
    }

    // Posts one 64 KiB file with a JSON message to all 1,000 rooms in a single multipart request,
    // passing the room ids as repeated query parameters.
    QString shareIntoManyRooms()
    {
        QByteArray query;
        // Rooms 5 and 6 give "?roomId=5&roomId=6"; the first parameter opens with '?' because
        // query is still empty then.
        for (qint64 roomId : m_made.manyRoomIds)
            query += (query.isEmpty() ? "?roomId=" : "&roomId=") + QByteArray::number(roomId);
        const QByteArray file(64 * 1024, 'f');
        const QByteArray boundary = "benchboundary7d93";
        // The body has two parts separated by the boundary: the JSON message, then the file with
        // its SHA-1 in hex in a Content-SHA1 header; the closing boundary ends with "--".
        const QByteArray body = "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"message\"\r\nContent-Type: application/json\r\n\r\n"
              "{\"content\":\"shared\"}\r\n--"
            + boundary
            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"shared.bin\"\r\nContent-SHA1: "
            + QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex()
            + "\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n--" + boundary + "--\r\n";
        const QByteArray answer = httpExchange(
            m_port, "POST /api/v1/share-files" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuthorization("alice")
                        + "Content-Type: multipart/form-data; boundary=" + boundary
                        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // With a hub, the streams still open after the call are appended, so a drop in that count
        // after the share shows up in the answer column.
        return QString::fromLatin1(statusLine(answer))
            + (m_streamHub ? QStringLiteral(", %1 streams open").arg(m_streamHub->m_upgraded.load() - m_streamHub->m_closed.load())
                           : QString());
    }

    // The streams, at most 100 to a web session of Alice's (a session's
    // bound), the sessions logged in here.
    bool openStreams(int count)
    {
        // Any streams of an earlier row are closed first, so each prepare starts from a new thread
        // and hub.
        closeStreams();
        m_streamThread = std::make_unique<QThread>();
        m_streamThread->start();
        m_streamHub = std::make_unique<StreamHub>(m_streamThread.get());
        // Opens a new web session for every 100 streams: count 250 makes three log-ins, with 100,
        // 100 and 50 streams.
        constexpr int kStreamsPerSession = 100;
        for (int opened = 0; opened < count; opened += kStreamsPerSession) {
            const QByteArray login = "{\"userName\":\"alice\",\"password\":\"alice-password\"}";
            const QByteArray answer = httpExchange(
                m_port, "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: "
                            + QByteArray::number(login.size()) + "\r\n\r\n" + login);
            // Parses the JSON after the blank line that ends the headers; if the log-in fails, the
            // session id is empty and the streams carry an empty cookie value.
            const QJsonObject session = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
            const QByteArray cookie =
                "TalmexUserSessionId=" + session.value(QStringLiteral("userSessionId")).toString().toLatin1();
            const int inSession = std::min(kStreamsPerSession, count - opened);
            // Queued to the hub's thread, since the sockets must be created and connected there;
            // the lambda captures the cookie and count by value.
            QMetaObject::invokeMethod(m_streamHub.get(),
                                      [this, cookie, inSession] { m_streamHub->open(m_port, cookie, inSession); });
        }
        // Waits up to 60 s for every stream to report its 101, polling every 20 ms.
        const qint64 deadline = monotonicNs() + qint64(60) * 1000000000;
        while (m_streamHub->m_upgraded.load() < count && monotonicNs() < deadline)
            QThread::msleep(20);
        // False makes runSetup print "could not be put in place" for the row; count 0 returns true
        // with no session opened.
        return m_streamHub->m_upgraded.load() == count;
    }

    // Does nothing when no streams were opened; otherwise it deletes the sockets on their own
    // thread, then stops the thread, and only then destroys the hub and the thread object.
    void closeStreams()
    {
        if (!m_streamThread)
            return;
        // BlockingQueuedConnection makes this thread wait until the hub's thread has deleted every
        // socket, before quit is asked.
        QMetaObject::invokeMethod(m_streamHub.get(), [hub = m_streamHub.get()] {
            qDeleteAll(hub->findChildren<QSslSocket*>());
        }, Qt::BlockingQueuedConnection);
        m_streamThread->quit();
        m_streamThread->wait();
        m_streamHub.reset();
        m_streamThread.reset();
    }

    // Fills a fresh storage, starts the server on it, logs Alice in and starts Bob's pings,
    // measures each selected call, then stops everything; the temporary folder is removed when dir
    // goes out of scope.
    void runSetup(const Setup& setup, const QList<Call>& calls)
    {
        // Skips the whole setup, with its cost, when no call matches --only; an empty --only
        // matches every call, since a QString contains an empty string.
        bool anyCall = false;
        for (const Call& call : calls)
            anyCall = anyCall || QString::fromLatin1(call.what).contains(m_options.only);
        if (!anyCall)
            return;
        QTemporaryDir dir;
        const QString storage = dir.filePath(QStringLiteral("storage"));
        QDir().mkpath(storage);
        // Resets the ids of the previous setup, so a call never sees a room or message of another
        // storage.
        m_made = Made();
        {
            // The storage file is created inside the folder the server is given by --storage-dir,
            // so the server finds what the setup wrote.
            m_setupStorage = newStorageCacheImpl(
                new storage_impl::StorageImpl(storage + QStringLiteral("/talmex_server_database_v9.db")), nullptr);
            auto* engine = new engine_impl::EngineImpl(m_setupStorage, nullptr);
            // Alice, Bob and Carol are created first in every setup; the passwords follow the
            // name-plus-"-password" rule that basicAuthorization and the log-ins rely on.
            const QString hash = User::hashPassword(QStringLiteral("alice-password"));
            m_alice = engine->userEngine()->nextUserId();
            engine->userEngine()->createUser(User(m_alice, QStringLiteral("alice"), hash, UserStatus::Active, false,
                                                  UserProperties(), 1, 1));
            m_bob = engine->userEngine()->nextUserId();
            engine->userEngine()->createUser(User(m_bob, QStringLiteral("bob"),
                                                  User::hashPassword(QStringLiteral("bob-password")), UserStatus::Active,
                                                  false, UserProperties(), 1, 1));
            m_carol = engine->userEngine()->nextUserId();
            engine->userEngine()->createUser(User(m_carol, QStringLiteral("carol"),
                                                  User::hashPassword(QStringLiteral("carol-password")),
                                                  UserStatus::Active, false, UserProperties(), 1, 1));
            setup.prepare(engine, &m_made);
            // The engine is deleted before the server process starts on the same storage.
            delete engine;
            // Cleared because insertMessage is only used inside prepare, while this storage
            // exists.
            m_setupStorage = nullptr;
        }
        m_port = freePort();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(dir.filePath(QStringLiteral("server.log")));
        // XDG_DATA_HOME points inside the setup's temporary folder, which is removed with dir.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        server.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                              QStringLiteral("--storage-dir"), storage};
        // Without --server-cpus the server starts directly; with it, taskset -c pins the server to
        // the listed CPUs.
        if (m_options.serverCpus.isEmpty()) {
            server.start(m_options.server, arguments);
        } else {
            server.start(QStringLiteral("taskset"),
                         QStringList{QStringLiteral("-c"), m_options.serverCpus, m_options.server} + arguments);
        }
        // The setup counts one failure and returns without a log-in or pinger; dir then removes
        // its folder.
        if (!server.waitForStarted(30000)) {
            std::fprintf(stderr, "the server did not start\n");
            ++m_failures;
            return;
        }
        // The pid is that of the started process; with taskset, that is the process taskset was
        // started as.
        const qint64 pid = server.processId();
        Pinger pinger;
        // Alice logs in before Bob's pinger starts, so the pinger never measures her log-in.
        if (!logCallerIn()) {
            std::fprintf(stderr, "alice could not log in\n");
            ++m_failures;
        } else {
            pinger.start(m_port);
            for (const Call& call : calls) {
                if (!QString::fromLatin1(call.what).contains(m_options.only))
                    continue;
                // A call before may have cost the caller its connection (its
                // answers past the output budget).
                if (m_caller->isClosedByServer(0) && !logCallerIn()) {
                    std::fprintf(stderr, "alice could not log in again\n");
                    ++m_failures;
                    break;
                }
                // A failed prepare counts a failure and skips the row; the other rows of the setup
                // still run.
                if (!call.prepare()) {
                    std::printf("| %s | %s | could not be put in place | | | | | | |\n", call.road, call.what);
                    ++m_failures;
                    continue;
                }
                // With --repeat N the row is printed N times, each after a one-second pause, while
                // prepare ran only once.
                for (int i = 0; i < m_options.repeat; ++i) {
                    QThread::msleep(1000);
                    measure(pid, pinger, call);
                }
                // The pause after the last repeat separates this call's trailing work from the
                // next row's prepare.
                QThread::msleep(1000);
            }
        }
        // Pinger, streams and caller are closed before the server is asked to end, and the server
        // is killed if it has not exited within 60 s.
        pinger.stop();
        closeStreams();
        m_caller.reset();
        server.terminate();
        if (!server.waitForFinished(60000))
            server.kill();
    }

    // Alice on a new connection, logged in; false when the server refused or
    // did not answer within two minutes.
    bool logCallerIn()
    {
        // Retries for up to 120 s, a new client each time, with 2 s per connection attempt and 200
        // s pauses of 200 ms between them, since the server may still be starting.
        const qint64 deadline = monotonicNs() + qint64(120) * 1000000000;
        do {
            m_caller = std::make_unique<BinaryProtocolClient>(m_port);
            if (m_caller->connectToServer(2000))
                break;
            QThread::msleep(200);
        } while (monotonicNs() < deadline);
        // The handshake answer is not checked; only the log-in status decides the result.
        m_caller->exchange<csp::HandshakeResponse>(csp::HandshakeRequest(
            csp::Request::nextRequestId(), kProtocolVersion, HostPort(QStringLiteral("127.0.0.1"), m_port), {}));
        const auto login = m_caller->exchange<csp::LoginResponse>(csp::LoginRequest(
            csp::Request::nextRequestId(), QStringLiteral("alice"), QStringLiteral("alice-password"),
            ClientType::LinuxDesktop, QString(), false));
        return !login.isNull() && login->status() == LoginResponseStatus::Success;
    }

    // Prints one row: wall time of the call, CPU growth of the server process and of its main
    // thread, the worst ping of the window, and peak and kept RSS growth in MiB.
    void measure(qint64 pid, Pinger& pinger, const Call& call)
    {
        // Resident sizes are read by their /proc status keys in KiB; VmHWM is read after the call
        // and compared with the VmRSS read here.
        test_support::resetPeakResident(pid);
        const qint64 rssBefore = test_support::procStatusKib(pid, "VmRSS:");
        const double cpuBefore = test_support::processCpuSeconds(pid);
        const double mainBefore = test_support::mainThreadCpuSeconds(pid);
        QProcess perf;
        if (!m_options.perfDir.isEmpty()) {
            // perf record samples the server at 499 Hz with DWARF call graphs; the file is named
            // after the call with spaces turned into underscores, e.g.
            // "GET_rooms,_1,000_rooms.perf".
            perf.start(QStringLiteral("perf"),
                       {QStringLiteral("record"), QStringLiteral("--call-graph"), QStringLiteral("dwarf,16384"), QStringLiteral("-F"),
                        QStringLiteral("499"), QStringLiteral("-p"), QString::number(pid),
                        QStringLiteral("-o"),
                        QDir(m_options.perfDir).filePath(QString::fromLatin1(call.what).replace(QLatin1Char(' '), QLatin1Char('_'))
                                                         + QStringLiteral(".perf"))});
            perf.waitForStarted();
            // The half-second pause comes before startNs is read, so it is never part of the
            // call's time.
            QThread::msleep(500);
        }
        const qint64 startNs = monotonicNs();
        const QString answer = call.run();
        const qint64 endNs = monotonicNs();
        // What the call left for the server to do (a commit, the streams'
        // notifications) counts too: the CPU is read once the pings show the
        // server idle again.
        const double worstPing = pinger.worstSecondsDuring(startNs, endNs);
        // The extra 300 ms after the ping wait lets work still queued on the server add to the CPU
        // readings.
        QThread::msleep(300);
        const double cpu = test_support::processCpuSeconds(pid) - cpuBefore;
        const double mainCpu = test_support::mainThreadCpuSeconds(pid) - mainBefore;
        // A peak of 204,800 KiB over an RSS before of 102,400 KiB prints as +100 MiB.
        const qint64 peak = test_support::procStatusKib(pid, "VmHWM:");
        const qint64 rssAfter = test_support::procStatusKib(pid, "VmRSS:");
        // perf is only running when --perf-dir was given; it is ended before the row is printed.
        if (perf.state() != QProcess::NotRunning) {
            perf.terminate();
            perf.waitForFinished(60000);
        }
        // The %+ formats print the sign of both RSS growths, so a shrink shows as a negative
        // number.
        std::printf("| %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %+.0f | %+.0f |\n", call.road, call.what,
                    answer.toUtf8().constData(), double(endNs - startNs) / 1e9, cpu, mainCpu, worstPing,
                    double(peak - rssBefore) / 1024.0, double(rssAfter - rssBefore) / 1024.0);
        std::fflush(stdout);
        // A pinger failure during the call counts as a failure, though the row is still printed.
        if (pinger.hasFailed())
            ++m_failures;
    }

    // Copied at construction; the setups read --large-length and --streams from it.
    const Options m_options;
    qint64 m_alice = 0;
    qint64 m_bob = 0;
    qint64 m_carol = 0;
    Made m_made;
    // The storage of the engine a setup fills, while it does.
    Storage* m_setupStorage = nullptr;
    quint16 m_port = 0;
    // Alice's binary connection, replaced by logCallerIn whenever the server closed it, and reset
    // at the end of each setup.
    std::unique_ptr<BinaryProtocolClient> m_caller;
    // The thread and hub exist only between openStreams and closeStreams.
    std::unique_ptr<QThread> m_streamThread;
    std::unique_ptr<StreamHub> m_streamHub;
    // Counted over all setups; run returns 1 when it is not zero.
    int m_failures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before any socket, process or thread of this program is
    // used.
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    // Reads flags in name and value pairs: a trailing flag with no value is ignored, as is an
    // unknown name; non-numbers turn into 0, and --repeat is raised to at least 1.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args.at(i);
        const QString& value = args.at(i + 1);
        if (name == QLatin1String("--server"))
            options.server = value;
        else if (name == QLatin1String("--server-cpus"))
            options.serverCpus = value;
        else if (name == QLatin1String("--only"))
            options.only = value;
        else if (name == QLatin1String("--streams"))
            options.streams = value.toInt();
        else if (name == QLatin1String("--large-length"))
            options.largeLength = value.toInt();
        else if (name == QLatin1String("--perf-dir"))
            options.perfDir = value;
        else if (name == QLatin1String("--repeat"))
            options.repeat = std::max(1, value.toInt());
    }
    // Without --server there is nothing to start, so the usage is printed and 2 is returned.
    if (options.server.isEmpty()) {
        std::fprintf(stderr, "usage: one_call_bench --server PATH [--server-cpus LIST] [--only SUBSTRING] [--streams N] "
                             "[--large-length CHARS] [--repeat N] [--perf-dir DIR]\n");
        return 2;
    }
    return Bench(options).run();
}
