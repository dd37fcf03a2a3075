/*
 * Checks a directory user's password by running the log-in's directory routine in its
 * password-check mode, and serves later calls from memory where it can. A call to check() asks the
 * throttle to begin an attempt and starts the routine and a deadline timer. The routine's done
 * signal or the timer, whichever comes first, leads to onCheckDone(). That ends the attempt,
 * records the judgement, remembers a success and answers every waiter. rememberedUserId() reads
 * the memory filled by remember(), and onEngineEvent() clears it.
 */
#include "DirectoryPasswordChecks.h"

#include "LoginThrottle.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "misc/RandomUtil.h"
#include "network_message_processor_impl/login/LoginViaDirectoryServerRoutine.h"
#include "user/User.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace csp = client_server_protocol;
using network_message_processor_impl::LoginViaDirectoryServerRoutine;

namespace {

// Whether the outcome judged the credentials: a guess, right or wrong, as
// the log-in counts it.
enum class Judgement { Failure, Success, None };

// Only a success and the three credential errors judge the guess. Any other status maps to None,
// and onCheckDone() then records nothing with the throttle.
Judgement judgementOf(LoginResponseStatus status)
{
    switch (status.value()) {
    case LoginResponseStatus::Success:
        return Judgement::Success;
    case LoginResponseStatus::NoSuchUserError:
    case LoginResponseStatus::InvalidPasswordError:
    case LoginResponseStatus::DirectoryServerInvalidCredentialsError:
        return Judgement::Failure;
    default:
        // An unreachable directory, a name that cannot be written.
        return Judgement::None;
    }
}

} // namespace

// The object is found as the server's direct child by this object name. One made here gets an
// empty Clock, so now() falls back to steady_clock. The server is its parent and owns it.
DirectoryPasswordChecks* DirectoryPasswordChecks::instance(TalmexServer* server)
{
    static const QString objectName = QStringLiteral("DirectoryPasswordChecks");
    auto* checks = server->findChild<DirectoryPasswordChecks*>(objectName, Qt::FindDirectChildrenOnly);
    if (checks != nullptr)
        return checks;
    checks = new DirectoryPasswordChecks(server, Clock());
    checks->setObjectName(objectName);
    return checks;
}

// A fresh 32-byte salt for each object means the keys of one object never match another's.
DirectoryPasswordChecks::DirectoryPasswordChecks(TalmexServer* server, Clock monotonicMillis)
    : QObject(server), m_server(server), m_monotonicMillis(std::move(monotonicMillis)), m_salt(RandomUtil::randomBytes(32))
{
    connect(server->engine(), &Engine::engineEvent, this, &DirectoryPasswordChecks::onEngineEvent);
}

// With no Clock given, the fallback is monotonic, so changes to the wall clock neither lengthen
// nor shorten the memory.
qint64 DirectoryPasswordChecks::now() const
{
    if (m_monotonicMillis)
        return m_monotonicMillis();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Name "ab" with password "c" hashes salt, "2:", "ab", "c". Name "a" with password "bc" hashes
// salt, "1:", "a", "bc".
QByteArray DirectoryPasswordChecks::keyOf(const QString& userName, const QString& password) const
{
    // The name's length first: no split of one text into name and password
    // gives the key of another.
    const QByteArray name = userName.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_salt);
    hash.addData(QByteArray(QByteArray::number(name.size()) + ':'));
    hash.addData(name);
    hash.addData(password.toUtf8());
    return hash.result();
}

qint64 DirectoryPasswordChecks::rememberedUserId(const QString& userName, const QString& password)
{
    const QByteArray key = keyOf(userName, password);
    const auto it = m_remembered.constFind(key);
    if (it == m_remembered.cend())
        return -1;
    const Remembered remembered = it.value();
    // The comparison is strict, so an entry is already expired at exactly m_untilMillis.
    if (now() < remembered.m_untilMillis) {
        // The user is read again on every call, so a deletion, rename or new password takes effect
        // at once.
        const User user = m_server->engine()->userEngine()->getUserByUserId(remembered.m_userId);
        if (!user.isNull() && user.properties().m_isUserFromDirectoryServer
            && user.userName() == remembered.m_userName && user.passwordHash() == User::hashPassword(password))
            return remembered.m_userId;
    }
    // Reached on expiry or on any failed re-check, so a stale entry is dropped at the first call
    // that meets it.
    m_remembered.remove(key);
    return -1;
}

void DirectoryPasswordChecks::check(const QString& userName, const QString& password, const QHostAddress& peerAddress,
                                    QObject* context, const Done& done)
{
    const QByteArray key = keyOf(userName, password);
    // A joining call skips the throttle's beginAttempt; its address is only kept for recording the
    // outcome.
    const auto running = m_running.find(key);
    if (running != m_running.end()) {
        running->m_waiters.append(Waiter{context, done, peerAddress});
        return;
    }
    // Calls with other passwords that wait for the directory count against
    // the limits as log-ins sent together do: a flood of guesses cannot all
    // be asked before the first of them is counted.
    if (!m_server->loginThrottle()->beginAttempt(userName, peerAddress)) {
        // The refusal is answered synchronously, and no running entry is made.
        done(Outcome{LoginResponseStatus::InvalidPasswordError, -1});
        return;
    }
    // The check is the log-in's exchange with the directory, ending where
    // the log-in would make its session.
    auto* routine = new LoginViaDirectoryServerRoutine(
        csp::LoginRequest(0, userName, password, ClientType::Web, QString(), false), m_server,
        LoginViaDirectoryServerRoutine::Purpose::CheckPassword);
    // A deadline timer left from an earlier check with the same key carries an older serial, so it
    // cannot end a newer check.
    const quint64 serial = ++m_lastSerial;
    m_running.insert(key, Running{userName, peerAddress, {Waiter{context, done, peerAddress}}, routine, serial});
    connect(routine, &LoginViaDirectoryServerRoutine::done, this,
            [this, key](const csp::LoginResponse& response, UserSession*) {
                onCheckDone(key, response.status(), response.userId());
            });
    QTimer::singleShot(kCheckDeadlineMillis, this, [this, key, serial] { onCheckDeadline(key, serial); });
    // Started only after the entry and the connections exist, so an outcome of start() finds them.
    routine->start();
}

void DirectoryPasswordChecks::onCheckDeadline(const QByteArray& key, quint64 serial)
{
    const auto running = m_running.constFind(key);
    // The check already finished, or this timer belongs to an earlier one.
    if (running == m_running.cend() || running->m_serial != serial)
        return;
    if (running->m_routine)
        running->m_routine->deleteLater();
    qWarning().noquote() << "Directory Server password check not finished within" << kCheckDeadlineMillis << "ms";
    // onCheckDone() disconnects the routine, so a late done from it is not handled a second time.
    onCheckDone(key, LoginResponseStatus::DirectoryServerUnavailableError, -1);
}

void DirectoryPasswordChecks::onCheckDone(const QByteArray& key, LoginResponseStatus status, qint64 userId)
{
    const Running running = m_running.take(key);
    if (running.m_routine)
        running.m_routine->disconnect(this);
    LoginThrottle* throttle = m_server->loginThrottle();
    // The attempt is ended for the same first address it was begun for.
    throttle->endAttempt(running.m_userName, running.m_firstPeerAddress);
    const Judgement judgement = judgementOf(status);
    QSet<QString> recordedAddresses;
    // Waiters from A, A and B on a failure give two recordFailure calls, one for A and one for B.
    for (const Waiter& waiter : running.m_waiters) {
        if (judgement == Judgement::None || recordedAddresses.contains(waiter.m_peerAddress.toString()))
            continue;
        recordedAddresses.insert(waiter.m_peerAddress.toString());
        if (judgement == Judgement::Success)
            throttle->recordSuccess(running.m_userName, waiter.m_peerAddress);
        else
            throttle->recordFailure(running.m_userName, waiter.m_peerAddress);
    }
    if (judgement == Judgement::Success)
        remember(key, m_server->engine()->userEngine()->getUserByUserId(userId));
    const Outcome outcome{status, judgement == Judgement::Success ? userId : -1};
    // Callbacks run only after all bookkeeping, so one that calls check() again starts a new
    // check. Waiters whose context is gone are skipped.
    for (const Waiter& waiter : running.m_waiters) {
        if (waiter.m_context)
            waiter.m_done(outcome);
    }
}

void DirectoryPasswordChecks::remember(const QByteArray& key, const User& user)
{
    // A memory time of zero or less turns remembering off.
    if (m_memoryMillis <= 0 || user.isNull())
        return;
    const qint64 nowMillis = now();
    // Replacing an existing key never prunes. With 4096 entries and none expired, all are cleared
    // and this one becomes the only entry.
    if (m_remembered.size() >= kMaxRemembered && !m_remembered.contains(key)) {
        m_remembered.removeIf([nowMillis](const auto& entry) { return entry.value().m_untilMillis <= nowMillis; });
        if (m_remembered.size() >= kMaxRemembered)
            m_remembered.clear();
    }
    m_remembered.insert(key, Remembered{user.userId(), user.userName(), nowMillis + m_memoryMillis});
}

void DirectoryPasswordChecks::onEngineEvent(const EngineEvent& event)
{
    // Only a change to the directory options matters here, and checks already running are left to
    // finish.
    if (event.type() != EngineEvent::Type::ServerPropertyChanged)
        return;
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    // Another directory, or none: what the old one took counts no more.
    if (changed.serverProperty().type() == ServerPropertyType::DirectoryServerOptions)
        m_remembered.clear();
}
