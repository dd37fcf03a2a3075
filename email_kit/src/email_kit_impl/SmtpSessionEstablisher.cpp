/*
 * Runs the SMTP session set-up as a state machine. setState writes each command straight to the
 * TLS socket and moves to a waiting state. onNewSmtpLine collects the EHLO keywords and, at the
 * last line of each reply, looks up the expected code for the waiting state to choose the next
 * step or an end state. onEhloSucceeded chooses between STARTTLS and authentication,
 * onStartTlsAccepted goes back to EHLO once the handshake is done, and the AUTH LOGIN helpers
 * answer the server's base64 challenges. SmtpSocket owns the object and reacts to its
 * stateChanged.
 */
#include "email_kit_impl/SmtpSessionEstablisher.h"

#include "PeerRecordLimiter.h"
#include "email_kit_impl/SmtpLineReader.h"
#include "email_kit_impl/SmtpSocket.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslSocket>

namespace email_kit_impl {

// For SMTPS the handshake starts at once and the greeting arrives over TLS. Plain SMTP waits for
// the greeting in the clear. Both start in WaitingForGreeting.
SmtpSessionEstablisher::SmtpSessionEstablisher(SmtpSocket* smtpSocket) : QObject(smtpSocket), m_smtpSocket(smtpSocket)
{
    connect(smtpSocket, &SmtpSocket::newSmtpLine, this, &SmtpSessionEstablisher::onNewSmtpLine);
    const bool isSmtps = smtpSocket->config().protocol() == SmtpClientConfig::Smtps;
    qInfo().noquote().nospace() << "Starting " << (isSmtps ? "SMTPS" : "SMTP") << " session...";
    if (isSmtps) {
        qInfo().noquote() << "Starting client encryption...";
        smtpSocket->sslSocket()->startClientEncryption();
    }
}

QString SmtpSessionEstablisher::ehloDomain(const QString& localHostName, const QHostAddress& localAddress)
{
    // Each dot-separated label is 1 to 63 letters, digits or inner hyphens, and the whole name is
    // 1 to 253 characters. So "mail-1.example" passes, while "my_host", "-host" or an empty name
    // fall through to the address literal.
    static const QRegularExpression domainPattern(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (domainPattern.match(localHostName).hasMatch())
        return localHostName;
    bool isIpV4 = false;
    const quint32 ipV4 = localAddress.toIPv4Address(&isIpV4);
    if (isIpV4)
        return QLatin1Char('[') + QHostAddress(ipV4).toString() + QLatin1Char(']');
    return QStringLiteral("[IPv6:") + localAddress.toString() + QLatin1Char(']');
}

// Writes to the TLS socket directly because SmtpSocket::write passes bytes on only while Ready,
// and the session is not Ready during set-up.
void SmtpSessionEstablisher::writeLine(const QByteArray& line)
{
    // Every line of the set-up is a command or an answer to a challenge,
    // and awaits a reply.
    m_smtpSocket->sslSocket()->write(line + "\r\n");
    m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
}

bool SmtpSessionEstablisher::isExtensionOffered(const QString& keyword) const
{
    for (auto it = m_extensions.cbegin(); it != m_extensions.cend(); ++it) {
        if (it.key().compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SmtpSessionEstablisher::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;

    const SmtpClientConfig& config = m_smtpSocket->config();
    // Each sending state writes its line and moves on to a waiting state within this call, so the
    // state that gets announced is the waiting one.
    State next = state;
    switch (state) {
    case SendingEhlo:
        qInfo().noquote() << "Sending EHLO message...";
        // The keyword list is rebuilt on every EHLO, so the reply to the EHLO sent after STARTTLS
        // replaces what the server offered in the clear.
        m_extensions.clear();
        writeLine("EHLO " + ehloDomain(QHostInfo::localHostName(), m_smtpSocket->sslSocket()->localAddress()).toUtf8());
        next = WaitingForEhloReply;
        break;
    case SendingStartTls:
        qInfo().noquote() << "Sending STARTTLS command...";
        writeLine("STARTTLS");
        next = WaitingForStartTlsReply;
        break;
    case SendingAuthPlain: {
        // The AUTH PLAIN message is an empty authorization identity, then the user name, then the
        // password, each after a NUL byte. User "a" with password "b" gives the bytes 00 61 00 62
        // and the argument "AGEAYg==".
        const QByteArray credentials = '\0' + config.userName().toUtf8() + '\0' + config.password().toUtf8();
        qInfo().noquote() << "Starting AUTH PLAIN...";
        writeLine("AUTH PLAIN " + credentials.toBase64());
        next = WaitingForAuthReply;
        break;
    }
    case SendingAuthLogin:
        qInfo().noquote() << "Starting AUTH LOGIN...";
        writeLine("AUTH LOGIN");
        next = WaitingForAuthLoginChallenge;
        break;
    case SendingAuthLoginUserName:
        qInfo().noquote() << "Sending AUTH LOGIN USERNAME credential";
        m_isUserNameSent = true;
        writeLine(config.userName().toUtf8().toBase64());
        next = WaitingForAuthLoginChallenge;
        break;
    case SendingAuthLoginPassword:
        qInfo().noquote() << "Sending AUTH LOGIN PASSWORD credential";
        writeLine(config.password().toUtf8().toBase64());
        next = WaitingForAuthReply;
        break;
    case SessionReady:
    case AuthenticationFailed:
    case EncryptionUnavailable:
    case ServerError:
    case TemporaryServerError:
        // Announced below; the socket may destroy this object in reaction.
        break;
    default:
        // A waiting state entered by itself is silent.
        return;
    }
    m_state = next;
    Q_EMIT stateChanged();
}

void SmtpSessionEstablisher::onNewSmtpLine(const SmtpLine& line)
{
    if (m_state == WaitingForEhloReply) {
        // A reply of endless lines must not fill the memory: beyond the first
        // keywords only the three the client acts on are kept.
        static constexpr qsizetype kMaxEhloKeywords = 64;
        const QString& keyword = line.firstWord();
        // Up to 64 entries, any keyword is stored. After that, only keywords already present
        // (which just overwrite their text) and the three named ones go in, so the map stays
        // bounded however many lines come.
        if (m_extensions.size() < kMaxEhloKeywords || m_extensions.contains(keyword)
            || keyword == QLatin1String("AUTH") || keyword == QLatin1String("STARTTLS")
            || keyword == QLatin1String("SMTPUTF8"))
            m_extensions.insert(keyword, line.restOfLine());
    }
    if (!line.isLast())
        return;

    // Each waiting state: the one reply code that lets the set-up go on, and
    // what any other code ends in.
    struct ReplyRule {
        State waitingState;
        int expectedCode;
        bool isWarning;
        const char* failureText;
        State failureState;
    };
    static constexpr ReplyRule kReplyRules[] = {
        {WaitingForGreeting, 220, false, "SMTP Server opening message failure, code: ", ServerError},
        {WaitingForEhloReply, 250, true, "SMTP EHLO failed, code: ", ServerError},
        {WaitingForStartTlsReply, 220, true, "SMTP STARTTLS procedure failed, code: ", ServerError},
        {WaitingForAuthLoginChallenge, 334, true, "SMTP AUTH LOGIN procedure failed, code: ", ServerError},
        {WaitingForAuthReply, 235, true, "SMTP AUTH procedure failed, code: ", AuthenticationFailed},
    };
    const ReplyRule* rule = nullptr;
    for (const ReplyRule& candidate : kReplyRules) {
        if (candidate.waitingState == m_state)
            rule = &candidate;
    }
    if (!rule)
        return;
    // Once the last credential has gone, a further challenge is one step too
    // many: answering it would never end the exchange.
    if (m_state == WaitingForAuthReply && line.code() == 334) {
        onChallengeOutOfOrder(line);
        return;
    }
    // Example: a greeting of 554 ends in ServerError and is logged at info level. An AUTH reply of
    // 535 ends in AuthenticationFailed. A reply of 421 or 454 to any step ends in
    // TemporaryServerError.
    if (line.code() != rule->expectedCode) {
        if (rule->isWarning)
            qWarning().noquote() << rule->failureText << line.code();
        else
            qInfo().noquote() << rule->failureText << line.code();
        // A transient negative reply (RFC 5321 4.2.1) is no lasting fault
        // of the server or of the credentials: the client connects again.
        const bool isTemporary = line.code() >= 400 && line.code() < 500;
        setState(isTemporary ? TemporaryServerError : rule->failureState);
        return;
    }

    switch (m_state) {
    case WaitingForGreeting:
        setState(SendingEhlo);
        return;
    case WaitingForEhloReply:
        qInfo().nospace() << "SMTP EHLO success. Available extensions: "
                          << PeerRecordLimiter::cut(QStringList(m_extensions.keys()).join(QLatin1Char(' ')),
                                                    SmtpLineReader::kQuotedTextLength);
        onEhloSucceeded();
        return;
    case WaitingForStartTlsReply:
        onStartTlsAccepted();
        return;
    case WaitingForAuthLoginChallenge:
        onAuthLoginChallenge(line);
        return;
    case WaitingForAuthReply:
        qInfo().noquote() << "SMTP session ready..";
        setState(SessionReady);
        return;
    default:
        return;
    }
}

void SmtpSessionEstablisher::onEhloSucceeded()
{
    const SmtpClientConfig& config = m_smtpSocket->config();
    // Credentials go out only on an encrypted channel, unless the configuration allows plain
    // connections. After a STARTTLS upgrade, the second EHLO arrives here with the socket
    // encrypted and goes on to AUTH.
    if (config.protocol() == SmtpClientConfig::Smtps || config.isUnencryptedConnectionAllowed()
        || m_smtpSocket->sslSocket()->isEncrypted()) {
        // PLAIN is chosen when the text stored for AUTH lists it, in any letter case. With no AUTH
        // entry, or no PLAIN in it, AUTH LOGIN is tried.
        const QStringList mechanisms =
            m_extensions.value(QStringLiteral("AUTH")).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        setState(mechanisms.contains(QStringLiteral("PLAIN")) ? SendingAuthPlain : SendingAuthLogin);
        return;
    }
    if (!m_extensions.contains(QStringLiteral("STARTTLS"))) {
        qWarning().noquote() << "SMTP Server doesn't support STARTTLS, but Client (config) requires encrypted connection";
        setState(EncryptionUnavailable);
        return;
    }
    setState(SendingStartTls);
}

void SmtpSessionEstablisher::onStartTlsAccepted()
{
    qInfo().noquote() << "Starting client encryption...";
    QSslSocket* socket = m_smtpSocket->sslSocket();
    connect(socket, &QSslSocket::encrypted, this, [this] { setState(SendingEhlo); });
    // The TLS handshake has the time of a reply.
    m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
    socket->startClientEncryption();
    // While the handshake runs, the object waits silently in WaitingForGreeting; the encrypted
    // signal moves it on to EHLO.
    setState(WaitingForGreeting);
}

void SmtpSessionEstablisher::onAuthLoginChallenge(const SmtpLine& line)
{
    // The challenge is the base64 text in the reply's first word. A prompt that matches neither
    // name, whatever it decodes to, ends in ServerError.
    const QString challenge = QString::fromUtf8(QByteArray::fromBase64(line.firstWord().toLatin1()));
    // Servers word the prompts differently ("Username:", "User Name"): blanks do not count.
    const QString compact = QString(challenge).remove(QLatin1Char(' '));
    if (compact.startsWith(QStringLiteral("USERNAME"), Qt::CaseInsensitive)) {
        // A user-name prompt after the user name was sent is out of order. A repeated password
        // prompt never reaches this branch: the password moves on to WaitingForAuthReply, where a
        // 334 is caught earlier.
        if (m_isUserNameSent) {
            onChallengeOutOfOrder(line);
            return;
        }
        setState(SendingAuthLoginUserName);
    } else if (compact.startsWith(QStringLiteral("PASSWORD"), Qt::CaseInsensitive)) {
        setState(SendingAuthLoginPassword);
    } else {
        // The server's text is quoted, so that it stays on the record's line.
        qWarning().nospace() << "SMTP AUTH LOGIN procedure failed, server requested unknown credential: "
                             << PeerRecordLimiter::cut(challenge, SmtpLineReader::kQuotedTextLength);
        setState(ServerError);
    }
}

void SmtpSessionEstablisher::onChallengeOutOfOrder(const SmtpLine& line)
{
    const QString challenge = QString::fromUtf8(QByteArray::fromBase64(line.firstWord().toLatin1()));
    qWarning().nospace() << "SMTP AUTH procedure failed, server repeated a challenge already answered: "
                         << PeerRecordLimiter::cut(challenge, SmtpLineReader::kQuotedTextLength)
                         << "; closing the connection to the broken server.";
    setState(ServerError);
}

} // namespace email_kit_impl
