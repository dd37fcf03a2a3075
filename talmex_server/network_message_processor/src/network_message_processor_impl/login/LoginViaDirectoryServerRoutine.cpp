/*
 * Runs a directory-server log-in as a chain of asynchronous LDAP steps, each driven by a
 * stateChanged signal. start opens an administrator session, whose bind leads to searchUser. The
 * search results lead to a bind as the found entry, and that bind's success writes the user into
 * the local table and, for a log-in, hands a rewritten request to the local routine. A change of
 * the directory settings aborts it. m_isFinished is set once on every end, so done is emitted at
 * most once, and the routine then deletes itself.
 */
#include "network_message_processor_impl/login/LoginViaDirectoryServerRoutine.h"

#include "LdapClient.h"
#include "LdapSearchQuery.h"
#include "LdapSearchResultEntry.h"
#include "LdapSearchResults.h"
#include "TalmexServer.h"
#include "directory/DirectoryServerSession.h"
#include "directory/DirectoryServerUserSynchronizerUtil.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "network_message_processor_impl/login/LoginViaLocalDatabaseRoutine.h"
#include "options/DirectoryServerOptions.h"
#include "user/User.h"

#include <QDebug>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

namespace {

// RFC 4511 search scope and alias dereferencing.
constexpr qint32 kWholeSubtreeScope = 2;
constexpr qint32 kDerefAlways = 3;
constexpr qint32 kUserSearchTimeLimitSeconds = 8;

} // namespace

// Connected to engine events from the start, so a change of directory settings also ends a routine
// still waiting on its first bind.
LoginViaDirectoryServerRoutine::LoginViaDirectoryServerRoutine(const csp::LoginRequest& request,
                                                               TalmexServer* server, Purpose purpose)
    : QObject(server), m_request(request), m_server(server), m_purpose(purpose)
{
    // A child of the server, so that a log-in still waiting for the directory
    // when the server goes never reaches for it afterwards.
    connect(m_server->engine(), &Engine::engineEvent, this, &LoginViaDirectoryServerRoutine::onEngineEvent);
}

void LoginViaDirectoryServerRoutine::start()
{
    // A simple bind with an empty password is an anonymous bind, which many
    // directory servers accept: such a log-in never reaches the directory.
    if (m_request.password().isEmpty() && m_purpose != Purpose::FindEntry) {
        finishWithStatus(LoginResponseStatus::DirectoryServerInvalidCredentialsError);
        return;
    }
    const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->getDirectoryServerOptions();
    // The bind itself is awaited through the client's state changes, connected just below.
    m_adminSession = new DirectoryServerSession(m_server->engine(), options.adminDn(), options.adminPassword(), this);
    connect(m_adminSession->ldapClient(), &LdapClient::stateChanged, this,
            &LoginViaDirectoryServerRoutine::onDirectoryServerAdminSessionStateChanged);
}

void LoginViaDirectoryServerRoutine::onDirectoryServerAdminSessionStateChanged()
{
    if (m_isFinished)
        return;
    // A failed connection or a refused administrator bind points at the server's own settings,
    // hence the misconfiguration status.
    if (finishOnFailedBind(m_adminSession, LoginResponseStatus::DirectoryServerMisconfigurationError))
        return;
    // Any other state, such as a bind still under way, waits for the next change.
    if (m_adminSession->ldapClient()->state() == LdapClient::Bound)
        searchUser();
}

bool LoginViaDirectoryServerRoutine::finishOnFailedBind(DirectoryServerSession* session,
                                                        LoginResponseStatus refusedStatus)
{
    switch (session->ldapClient()->state()) {
    case LdapClient::Disconnected:
    case LdapClient::ConnectionFailed:
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
        return true;
    case LdapClient::BindRefused:
        finishWithStatus(refusedStatus);
        return true;
    default:
        // Connected (the bind is under way) or bound.
        return false;
    }
}

void LoginViaDirectoryServerRoutine::searchUser()
{
    const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->getDirectoryServerOptions();
    // Searches the whole subtree under the authentication base DN for entries whose user-name
    // attribute equals the UTF-8 user name, asking for the attributes
    // directoryServerSearchAttributes lists.
    const LdapSearchQuery query(
        options.baseDnForUserAuth(), kWholeSubtreeScope, kDerefAlways, 0, kUserSearchTimeLimitSeconds,
        false,
        QSharedPointer<LdapSearchFilter>(new LdapSearchEqualityMatchFilter(
            options.attrNameForUserAuth(), m_request.userName().toUtf8())),
        directoryServerSearchAttributes(m_server->engine()));
    LdapSearchResults* results = m_adminSession->ldapClient()->search(query);
    // A null result means the search could not be issued at all.
    if (results == nullptr) {
        finishWithStatus(LoginResponseStatus::DirectoryServerUserSearchError);
        return;
    }
    connect(results, &LdapSearchResults::stateChanged, this,
            &LoginViaDirectoryServerRoutine::onDirectoryServerUserSearchResultsStateChanged);
}

void LoginViaDirectoryServerRoutine::onDirectoryServerUserSearchResultsStateChanged()
{
    auto* results = qobject_cast<LdapSearchResults*>(sender());
    // Once the user bind has started, later state changes of the same results are ignored, so the
    // entry is never bound twice.
    if (m_isFinished || results == nullptr || m_userSession != nullptr)
        return;
    const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->getDirectoryServerOptions();
    const QString queryText = options.attrNameForUserAuth() + QLatin1Char('=') + m_request.userName();
    // A search the directory ended with anything but success (a limit on
    // unindexed searches, an unwilling or busy server, a referral, a missing
    // base DN) tells nothing about the name: that it found no entry must not
    // read as "nobody holds it", which would hand the name to a registrant.
    const bool isAnswered = results->state() == LdapSearchResults::Finished && !results->result().isNull()
        && results->result().code() == LdapResultCode::Success;
    if (!isAnswered) {
        qDebug().nospace() << "Directory Server search failure, search query: " << queryText
                           << (results->result().isNull() ? QString() : QStringLiteral(", result: ") + results->result().toString());
        finishWithStatus(LoginResponseStatus::DirectoryServerUserSearchError);
        return;
    }
    const QList<LdapSearchResultEntry>& entries = results->entries();
    // Here the directory answered and found nothing, the one case that reads as an unknown user.
    if (entries.isEmpty()) {
        qDebug().nospace() << "Directory Server search empty, search query: " << queryText;
        finishWithStatus(LoginResponseStatus::NoSuchUserError);
        return;
    }
    // FindEntry succeeds on one entry or on several: it only asks whether the name exists.
    if (m_purpose == Purpose::FindEntry) {
        finishWithUserId(-1);
        return;
    }
    // Two entries for one name leave no single identity to bind as.
    if (entries.size() > 1) {
        qDebug().nospace() << "Directory Server search found duplicates, search query: " << queryText;
        finishWithStatus(LoginResponseStatus::DirectoryServerDuplicateUsersError);
        return;
    }
    const LdapSearchResultEntry& entry = entries.first();
    // Binds as the found entry's distinguished name with the client's password; the directory
    // judges the password, not this code.
    m_userSession = new DirectoryServerSession(m_server->engine(), entry.objectName(), m_request.password(), this);
    connect(m_userSession->ldapClient(), &LdapClient::stateChanged, this,
            &LoginViaDirectoryServerRoutine::onDirectoryServerUserSessionStateChanged);
    // The entry's attributes are kept on the session for the write to the local table after the
    // bind.
    m_userSession->setUserAttributes(entry.attributes());
}

void LoginViaDirectoryServerRoutine::onDirectoryServerUserSessionStateChanged()
{
    if (m_isFinished)
        return;
    // A refused user bind means wrong credentials; a bind still under way waits for the next
    // change.
    if (finishOnFailedBind(m_userSession, LoginResponseStatus::DirectoryServerInvalidCredentialsError)
        || m_userSession->ldapClient()->state() != LdapClient::Bound)
        return;
    // The entry's own name, not the spelling that found it: the directory
    // matches "ALICE" or a fullwidth "ａｌｉｃｅ" to alice's entry, and all of
    // them are alice's one local account.
    const DirectoryServerOptions options = m_server->engine()->serverPropertyEngine()->getDirectoryServerOptions();
    const QString userName = directoryUserNameOf(m_userSession->userAttributes(), options.attrNameForUserAuth());
    // The local user is written with a hash of the password the directory has just accepted,
    // together with the entry's attributes.
    DirectoryServerUserSynchronizerUtil synchronizer(m_server->engine(), userName,
                                                     User::hashPassword(m_request.password()),
                                                     m_userSession->userAttributes());
    // An empty name, like a failed write, ends as an unsupported user name.
    if (userName.isEmpty() || !synchronizer.sync()) {
        finishWithStatus(LoginResponseStatus::DirectoryServerUnsupportedUserNameError);
        return;
    }
    if (m_purpose == Purpose::CheckPassword) {
        // The id is read back from the table the write has just filled.
        finishWithUserId(m_server->engine()->userEngine()->getUserByUserName(userName).userId());
        return;
    }
    // Set before the hand-over, so no late state change or settings event can emit a second done.
    m_isFinished = true;
    // The same request, with the entry's own user name in place of the typed one.
    const csp::LoginRequest entryLogin(m_request.requestId(), userName, m_request.password(), m_request.clientType(),
                                       m_request.clientDeviceToken(), m_request.isClientSignedByProductionCertificate());
    auto* localRoutine = new LoginViaLocalDatabaseRoutine(entryLogin, m_server);
    // The local routine's done is forwarded as this routine's own, session included.
    connect(localRoutine, &LoginViaLocalDatabaseRoutine::done, this, &LoginViaDirectoryServerRoutine::done);
    localRoutine->startAndDeleteLater();
    // The local routine emits done inside startAndDeleteLater, so the forwarding has run before
    // this deletion takes effect on the event loop.
    deleteLater();
}

void LoginViaDirectoryServerRoutine::onEngineEvent(const EngineEvent& event)
{
    if (m_isFinished || event.type() != EngineEvent::Type::ServerPropertyChanged)
        return;
    // The cast is backed by the type check above.
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    // A log-in in progress does not outlive a change of the directory settings.
    if (changed.serverProperty().type() == ServerPropertyType::DirectoryServerOptions)
        finishWithStatus(LoginResponseStatus::DirectoryServerUnavailableError);
}

void LoginViaDirectoryServerRoutine::finishWithUserId(qint64 userId)
{
    // The guard turns a late second end into a no-op.
    if (m_isFinished)
        return;
    m_isFinished = true;
    Q_EMIT done(csp::LoginResponse(m_request.requestId(), LoginResponseStatus::Success, QByteArray(), userId,
                                   m_server->config().isCloud()),
                nullptr);
    // Deleted on a later pass of the event loop, not within the emitting call.
    deleteLater();
}

void LoginViaDirectoryServerRoutine::finishWithStatus(LoginResponseStatus status)
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    Q_EMIT done(LoginViaLocalDatabaseRoutine::failure(m_request, status, m_server->config().isCloud()), nullptr);
    deleteLater();
}

} // namespace network_message_processor_impl
