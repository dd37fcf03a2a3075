#pragma once

#include "SessionTestClient.h"
#include "TalmexServer.h"
#include "session/ClientType.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class Engine;
class TalmexServer;
class UserSession;

// Counts the emissions of a signal of a session or the pool and keeps the
// sessions they carried.
class SessionSignalRecorder {
public:
    template<typename Sender, typename... Args>
    SessionSignalRecorder(Sender* sender, void (Sender::*signal)(Args...))
    {
        m_connection = QObject::connect(sender, signal, [this](Args... args) { record(args...); });
    }
    ~SessionSignalRecorder() { QObject::disconnect(m_connection); }
    SessionSignalRecorder(const SessionSignalRecorder&) = delete;
    SessionSignalRecorder& operator=(const SessionSignalRecorder&) = delete;

    int count() const { return m_count; }
    const QList<UserSession*>& sessions() const { return m_sessions; }
    void clear()
    {
        m_count = 0;
        m_sessions.clear();
    }

private:
    void record() { ++m_count; }
    void record(UserSession* session)
    {
        ++m_count;
        m_sessions.append(session);
    }

    QMetaObject::Connection m_connection;
    int m_count = 0;
    QList<UserSession*> m_sessions;
};

// A real TalmexServer on a real engine over SQLite in a temporary folder,
// listening on 127.0.0.1 with an ephemeral port, with TLS test clients. The
// foundation kit's timers run on a clock the test can move forward; push
// services point to a closed local port.
class SessionServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the server (and the engine, the first time) and lets one pass of
    // the event loop run, so start-up work (snapshot restore) is done.
    void startServer(int webApiSessionTimeoutInSec = 1800, int mobileSessionTimeoutInSec = 604800);
    // Deletes the server as the application does at shutdown; the engine and
    // its database stay.
    void stopServer();
    void listen();

    qint64 createUser(const QString& userName, bool isAdmin = false);
    qint64 createRoom(const QList<qint64>& memberIds, bool autoAddNewUsers = false);
    UserSession* createSession(qint64 userId, ClientType clientType, const QString& clientDeviceToken = QString());
    // A TLS client whose connection the server has taken, bound to the
    // session (when given) and marked handshaken (when asked); everything
    // the server sent it before returns is dropped.
    SessionTestClient* connectClient(UserSession* session, bool isHandshaken = true);
    // What each client received since the last call, as message types: a
    // sentinel event is sent to each and awaited, so "nothing" is certain.
    QList<QList<int>> receivedTypes(const QList<SessionTestClient*>& clients);
    QList<QList<SessionTestClient::MessagePtr>> receivedMessages(const QList<SessionTestClient*>& clients);
    QList<int> receivedTypes(SessionTestClient* client);

    // The server's child of that class (the server keeps no pointer to some).
    template<typename T>
    T* serverChild() const
    {
        for (QObject* child : m_server->children()) {
            if (auto* found = dynamic_cast<T*>(child))
                return found;
        }
        return nullptr;
    }

    // Moves the timers' clock forward and runs the due timers and posted work.
    void advanceTimerClock(qint64 millis);
    // Runs posted events and deferred deletions, as one pass of the loop.
    static void passEventLoop();

    QTemporaryDir m_dir;
    std::unique_ptr<connection_test::FakeClock> m_clock;
    Engine* m_engine = nullptr;
    TalmexServer* m_server = nullptr;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<SessionTestClient>> m_clients;
};
