/*
 * Turns the program's argument list into the checked settings of CommandLineArgs, and ends the
 * process with a message on any refused value. parse first strips the cloud switch, because it
 * decides whether control-server and idle-timeout exist at all. It then registers every option
 * with a QCommandLineParser, builds the help text with worked examples, and lets the parser handle
 * help, version and unknown options. Each whole-number option is described once in a NumberOption
 * record whose pointer to member says where its value is stored, and readNumber checks each value
 * against its range.
 */
#include "CommandLineArgs.h"

#include "input_validators/PasswordInputValidator.h"
#include "input_validators/UserNameInputValidator.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// Not a parser option: parse removes it from the list before the parser sees it, so only this
// exact spelling switches cloud mode on.
const QString kCloudSwitch = QStringLiteral("--cloud");

// The option's first name, quoted with two dashes for messages, e.g. 'listen' gives "'--listen'".
QString optionDisplayName(const QCommandLineOption& option)
{
    return QStringLiteral("'--") + option.names().constFirst() + QStringLiteral("'");
}

// Logs and ends the process with exit code 1 through std::exit, so no caller code runs after it
// and no local destructors run; [[noreturn]] lets callers skip a return after it.
[[noreturn]] void fail(const QString& text)
{
    qCritical() << text;
    std::exit(1);
}

QString buildExampleText(const QString& program, const QString& title,
                         const QList<std::pair<const QCommandLineOption*, QString>>& pairs)
{
    QString text = QStringLiteral("\r\n\r\nExample (") + title + QStringLiteral("):\r\n  ") + program;
    for (const auto& [option, value] : pairs) {
        // A flag leaves a trailing space ("--create-admin "), so the check keeps the next option
        // from getting a second one.
        if (!text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        text += QStringLiteral("--") + option->names().constFirst() + QLatin1Char(' ') + value;
    }
    return text;
}

// A whole-number option: its help line, its default, and the range it takes.
struct NumberOption {
    // The option name without dashes, as the parser registers it.
    const char* m_name;
    // Also chooses the unit that expectation names: "MIB" gives MiB, "N" a bare count, any other
    // name seconds.
    const char* m_valueName;
    const char* m_description;
    // Not passed to QCommandLineOption as a default, so an absent option reads as empty and
    // readNumber substitutes this value.
    qint32 m_defaultValue;
    qint32 m_minimum;
    // The CommandLineArgs member the parsed value is written to through this->*.
    qint32 CommandLineArgs::*m_target;
    // Kept last with a default so that six-field aggregate initializers get no upper bound; moving
    // it would shift the positional initializers.
    qint32 m_maximum = std::numeric_limits<qint32>::max();

    // isDefaultNamed appends the default to the help line, e.g. " Default value is 30.";
    // idle-timeout passes false and shows none.
    QCommandLineOption toOption(bool isDefaultNamed) const
    {
        QString description = QString::fromUtf8(m_description);
        if (isDefaultNamed)
            description += QStringLiteral(" Default value is ") + QString::number(m_defaultValue) + QLatin1Char('.');
        return QCommandLineOption(QLatin1String(m_name), description, QLatin1String(m_valueName));
    }

    // What a refusal says is expected: the value's kind and its range. The
    // top of the range is named where the option has a top of its own, or
    // where the refused value lies above it, which "at least" alone would
    // leave unexplained.
    QString expectation(bool isAboveMaximum = false) const
    {
        // Example: input-wait-timeout has value name "T" and range 0 to 86400, so any refusal
        // reads "a whole number of seconds from 0 to 86400".
        const QString valueName = QLatin1String(m_valueName);
        QString text = QStringLiteral("a whole number");
        if (valueName == QLatin1String("MIB"))
            text += QStringLiteral(" of MiB");
        else if (valueName != QLatin1String("N"))
            text += QStringLiteral(" of seconds");
        // For web-api-session-timeout (minimum 1, no own maximum), "0" gives "a whole number of
        // seconds, at least 1,", but "99999999999" gives "... from 1 to 2147483647".
        if (m_maximum != std::numeric_limits<qint32>::max() || isAboveMaximum)
            return text + QStringLiteral(" from %1 to %2").arg(m_minimum).arg(m_maximum);
        // Skipped for idle-timeout, whose minimum is the lowest qint32, so any non-number refused
        // there reads just "a whole number".
        if (m_minimum != std::numeric_limits<qint32>::min())
            return text + QStringLiteral(", at least %1,").arg(m_minimum);
        return text;
    }
};

// Every refused value of an option says what the option takes.
[[noreturn]] void failExpecting(const QCommandLineOption& option, const QString& expectation)
{
    // The expectation is put before " is expected.", so ", at least 1," yields "...: a whole
    // number of seconds, at least 1, is expected."
    fail(QStringLiteral("The ") + optionDisplayName(option) + QStringLiteral(" option is invalid: ") + expectation
         + QStringLiteral(" is expected."));
}

// A decimal 32-bit signed integer within the option's range; empty gives the
// default.
qint32 readNumber(const QString& value, const NumberOption& number, const QCommandLineOption& option)
{
    // Covers both an absent option and one given with an empty value.
    if (value.isEmpty())
        return number.m_defaultValue;
    bool ok = false;
    // ok is false for non-digits and for anything outside qint32; both fall into the refusal
    // below.
    const int read = value.toInt(&ok, 10);
    if (!ok || read < number.m_minimum || read > number.m_maximum) {
        // Digits alone, beyond the top (also beyond what 32 bits hold).
        const bool isDigits = std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); });
        // Ten digits is the most a qint32 can take, so a longer run of digits is above any maximum
        // without calling toLongLong, which could itself overflow. Example: "90000" for a maximum
        // of 86400 has 5 digits, is above it and gets the from/to message; "-5" is not all digits
        // and gets the default wording.
        const bool isAboveMaximum = isDigits && (value.size() > 10 || value.toLongLong() > number.m_maximum);
        failExpecting(option, number.expectation(isAboveMaximum));
    }
    return read;
}

// An address of the push token service: https with a host, an optional port,
// and nothing else (the request path is the client's). The tokens it answers
// with are credentials: plain http is refused.
QUrl readPushTokenServiceUrl(const QString& value, const QString& source)
{
    // StrictMode makes QUrl refuse malformed input instead of repairing it.
    const QUrl url(value, QUrl::StrictMode);
    // Refused: any scheme but https, an empty host, user info, a path other than empty or "/", a
    // query or a fragment. An empty value fails on the scheme.
    const bool isAddress = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
    if (!isAddress)
        fail(QStringLiteral("Invalid ") + source + QStringLiteral(". An https://HOST[:PORT] address is expected."));
    return url.adjusted(QUrl::RemovePath);
}

} // namespace

// The application is only taken to require that one exists: QCoreApplication::arguments() reads
// from it.
CommandLineArgs::CommandLineArgs(const QCoreApplication&)
{
    parse(QCoreApplication::arguments());
}

CommandLineArgs::CommandLineArgs(const QStringList& arguments)
{
    parse(arguments);
}

// Taken by value because the cloud switch is removed from this copy.
void CommandLineArgs::parse(QStringList arguments)
{
    // Every occurrence is removed; one or more switches cloud mode on. This must come before
    // registration, because two options exist only in cloud mode.
    m_isCloudMode = arguments.removeAll(kCloudSwitch) > 0;

    QCommandLineParser parser;
    // A single dash reads as a long option: "-listen X" equals "--listen X".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // process handles these itself: it prints help or version and exits with code 0.
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Causes the Talmex Server to listen on the interface specified by HOST:PORT."),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption storageDir(QStringLiteral("storage-dir"),
                                        QStringLiteral("The directory where Talmex Server will keep database and attachments."),
                                        QStringLiteral("STORAGE_DIR"), QStringLiteral("./storage"));
    const QCommandLineOption createAdmin(QStringLiteral("create-admin"), QStringLiteral("Create a new user with administrator rights."));
    const QCommandLineOption changePassword(QStringLiteral("change-password"),
                                            QStringLiteral("Change the password of an existing user."));

    QString userNameRequirements;
    QString passwordRequirements;
    {
        // Built with no parent only to take their requirement texts for the help; the block
        // destroys them at once.
        const UserNameInputValidator userNameValidator(nullptr);
        userNameRequirements = userNameValidator.requirementsText();
        const PasswordInputValidator passwordValidator(1, nullptr);
        passwordRequirements = passwordValidator.requirementsText();
    }
    const QCommandLineOption userName(QStringLiteral("username"),
                                      QStringLiteral("Specifies username for ") + optionDisplayName(createAdmin) + QStringLiteral(" or ")
                                          + optionDisplayName(changePassword) + QStringLiteral(" option. ") + userNameRequirements,
                                      QStringLiteral("USER_NAME"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Specifies password for ") + optionDisplayName(createAdmin) + QStringLiteral(" or ")
                                          + optionDisplayName(changePassword) + QStringLiteral(" option ") + passwordRequirements,
                                      QStringLiteral("USER_PASSWORD"));
    const QCommandLineOption controlServer(
        QStringLiteral("control-server"),
        QStringLiteral("Causes the Talmex Server to connect to Control Server on HOST:PORT when run in daemon mode."),
        QStringLiteral("HOST:PORT"));
    // Only in cloud mode, where it may be anything: 0 or less never quits.
    const NumberOption idleTimeoutNumber{"idle-timeout-in-sec", "IDLE_TIMEOUT",
                                         "Causes the Talmex Server to quit if not connections for specified seconds.", 0,
                                         std::numeric_limits<qint32>::min(), &CommandLineArgs::m_idleTimeoutSec};
    // Not added to the parser unless in cloud mode; see the registration below.
    const QCommandLineOption idleTimeout = idleTimeoutNumber.toOption(false);
    // In the order of the help; each names its default there. A session
    // time-out of 0 or less would end every web or mobile session at once.
    const NumberOption numberOptions[] = {
        {"web-api-session-timeout", "T",
         "Specifies the time, in seconds, between web-api client requests before the server will invalidate the user "
         "session, at least 1.",
         1800, 1, &CommandLineArgs::m_webApiSessionTimeoutSec},
        {"mobile-session-timeout", "T",
         "Specifies the time, in seconds, between mobile client logins before the server will invalidate the user "
         "session, at least 1.",
         604800, 1, &CommandLineArgs::m_mobileSessionTimeoutSec},
        {"login-timeout", "T",
         "Specifies the time, in seconds, within which a desktop or mobile client's connection must log in; later it "
         "is closed. 0: no limit.",
         600, 0, &CommandLineArgs::m_loginTimeoutSec},
        {"input-wait-timeout", "T",
         "Specifies the time, in seconds, a desktop or mobile client's message waits to be read while messages "
         "other connections of its user or address have begun sending fill their share of the bounds; then the "
         "connection holding the most of those is reset. 0: no limit.",
         30, 0, &CommandLineArgs::m_inputWaitTimeoutSec, 86400},
        {"max-anonymous-connections-per-address", "N",
         "Specifies how many desktop or mobile client connections that have not logged in one address may hold at "
         "once; a further one is closed. 0: no limit.",
         64, 0, &CommandLineArgs::m_maxAnonymousConnectionsPerAddress},
        {"close-answer-timeout", "T",
         "Specifies the time, in seconds, a client that has closed its side may take nothing of the answers that "
         "wait for it before its connection is reset; a client that keeps taking them keeps its connection.",
         30, 1, &CommandLineArgs::m_peerCloseAnswerTimeoutSec, 86400},
        {"max-shared-attachments-per-call", "N",
         "Specifies how many attachments (rooms times files) one share-files call of the web API may make; a call "
         "that would make more is refused.",
         1000, 1, &CommandLineArgs::m_maxSharedAttachmentsPerCall},
        {"max-unsent-output-per-user", "MIB",
         "Specifies how many MiB of answers their clients have not taken, and of binary messages being received "
         "or decoded, the connections of one user (desktop, mobile and web together) may hold; beyond it the "
         "connection holding the most is reset. 0: no limit.",
         64, 0, &CommandLineArgs::m_maxUnsentOutputPerUserMiB},
        {"max-unsent-output-per-address", "MIB",
         "Specifies the same for the connections of one address. 0: no limit.", 128, 0,
         &CommandLineArgs::m_maxUnsentOutputPerAddressMiB},
        {"max-request-bodies-per-user", "MIB",
         "Specifies how many MiB of web request bodies, and of bytes sent ahead of answers not yet taken, the "
         "connections of one user may hold in memory; a further body is refused unread, a connection that sends "
         "further ahead is reset. 0: no limit.",
         16, 0, &CommandLineArgs::m_maxRequestBodiesPerUserMiB},
        {"max-request-bodies-per-address", "MIB",
         "Specifies the same for the connections of one address. 0: no limit.", 64, 0,
         &CommandLineArgs::m_maxRequestBodiesPerAddressMiB},
        {"verification-code-lifetime", "T",
         "Specifies the time, in seconds, an e-mail verification code of self-registration stays valid after its "
         "mail went out; an address gets no other code mail within it, and a mail not delivered within it is given "
         "up.",
         300, 1, &CommandLineArgs::m_verificationCodeLifetimeSec, 86400},
        {"verification-mail-answer-timeout", "T",
         "Specifies the time, in seconds, a request for an e-mail verification code waits for its mail to go out "
         "before it is answered as timed out; the mail is still tried.",
         15, 1, &CommandLineArgs::m_verificationMailAnswerTimeoutSec, 86400},
        {"smtp-retry-delay", "T",
         "Specifies the time, in seconds, after which a mail the SMTP server refused for now is tried again.", 120, 1,
         &CommandLineArgs::m_smtpRetryDelaySec, 86400},
    };
    // Built in the same order as numberOptions; the reading loop pairs the two by index, so both
    // lists must stay parallel.
    QList<QCommandLineOption> numberParserOptions;
    for (const NumberOption& number : numberOptions)
        numberParserOptions.append(number.toOption(true));
    QCommandLineOption testDataFillerConfig(
        QStringLiteral("test-data-filler-config"),
        QStringLiteral("Specifies the path to the configuration file for filling the database with test data."),
        QStringLiteral("TEST_DATA_DIR"));
    // Still parsed and read; it only does not appear in the help.
    testDataFillerConfig.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption webRootDir(QStringLiteral("web-root-dir"),
                                        QStringLiteral("Specifies the path to the directory containing static web resources."),
                                        QStringLiteral("WEB_ROOT_DIR"));
    const QCommandLineOption pushTokenService(
        QStringLiteral("push-token-service"),
        QStringLiteral("The address (https://HOST[:PORT]) of the push token service that issues the access tokens for "
                       "pushes to mobile clients. The environment variable ")
            + QLatin1String(kPushTokenServiceVariable)
            + QStringLiteral(" serves when the option is not given; without either, pushes to mobile clients are off."),
        QStringLiteral("URL"));
    const QCommandLineOption logDir(
        QStringLiteral("log-dir"),
        QStringLiteral("The directory where Talmex Server will keep logs. Specifying this option enables log write to a file."),
        QStringLiteral("LOGS_DIR"));

    parser.addOption(listen);
    parser.addOption(storageDir);
    parser.addOption(createAdmin);
    parser.addOption(changePassword);
    parser.addOption(userName);
    parser.addOption(password);
    // Outside cloud mode these two are unknown options, and process refuses them like any other
    // unknown option.
    if (m_isCloudMode) {
        parser.addOption(controlServer);
        parser.addOption(idleTimeout);
    }
    for (const QCommandLineOption& option : numberParserOptions)
        parser.addOption(option);
    parser.addOption(testDataFillerConfig);
    parser.addOption(webRootDir);
    parser.addOption(logDir);
    parser.addOption(pushTokenService);

    // Empty for an empty list; the help below then fires before the value matters.
    const QString program = arguments.value(0);
    const QString localhost = QStringLiteral("127.0.0.1:7777");
    const QString admin = QStringLiteral("admin");
    const QString plumbo = QStringLiteral("plumbo");
    QString description = QStringLiteral("\r\nThe Talmex Server is the server-side part of Talmex Corporate Messenger");
    description += buildExampleText(program, QStringLiteral("in minimal configuration"), {{&listen, localhost}});
    description += buildExampleText(program, QStringLiteral("set server storage directory"),
                                    {{&listen, localhost}, {&storageDir, storageDir.defaultValues().constFirst()}});
    description += buildExampleText(program, QStringLiteral("create a new user with administrator rights"),
                                    {{&listen, localhost}, {&createAdmin, QString()}, {&userName, admin}, {&password, plumbo}});
    description += buildExampleText(program, QStringLiteral("change the password of an existing user"),
                                    {{&listen, localhost}, {&changePassword, QString()}, {&userName, admin}, {&password, plumbo}});
    parser.setApplicationDescription(description);

    // Only the program name is left, including after "--cloud" was removed; showHelp prints and
    // exits with code 1.
    if (arguments.size() < 2)
        parser.showHelp(1);

    // Ends the process with a message on an unknown option or a missing value, and with code 0 for
    // help or version.
    parser.process(arguments);

    // listen has no default, so an absent option reads as empty.
    const QString listenValue = parser.value(listen);
    if (listenValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(listen) + QStringLiteral(" option is required."));
    HostPort listenHostPort = HostPort::fromString(listenValue);
    // The usual form of an IPv6 address with a port, "[::1]:7777": the
    // brackets are no part of the address listened on.
    const QString listenHost = listenHostPort.host();
    // Needs more than two characters, so a host of exactly "[]" is not reduced to empty here; the
    // port is kept as parsed.
    if (listenHost.size() > 2 && listenHost.startsWith(QLatin1Char('[')) && listenHost.endsWith(QLatin1Char(']')))
        listenHostPort = HostPort(listenHost.mid(1, listenHost.size() - 2), listenHostPort.port());
    // Checked after any brackets are stripped, on the value actually kept.
    if (listenHostPort.isNull())
        fail(QStringLiteral("Invalid ") + optionDisplayName(listen) + QStringLiteral(" option. ") + listen.valueName()
             + QStringLiteral(" format is expected."));

    const QString storageDirValue = parser.value(storageDir);
    if (storageDirValue.isEmpty())
        failExpecting(storageDir, QStringLiteral("the path of a folder"));

    const bool isCreateAdmin = parser.isSet(createAdmin);
    const bool isChangePassword = parser.isSet(changePassword);
    const QString userNameValue = parser.value(userName);
    const QString passwordValue = parser.value(password);
    // The two actions exclude each other; each needs both a user name and a password. Either
    // credential given without an action is still stored.
    if (isCreateAdmin && isChangePassword)
        fail(QStringLiteral("The options ") + optionDisplayName(createAdmin) + QStringLiteral(" and ")
             + optionDisplayName(changePassword) + QStringLiteral(" can't be used simultaneously."));
    if (isCreateAdmin && userNameValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(userName) + QStringLiteral(" option is required to create new user with admin rights."));
    if (isCreateAdmin && passwordValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(password) + QStringLiteral(" option is required to create new user with admin rights."));
    if (isChangePassword && userNameValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(userName) + QStringLiteral(" option is required to change user password."));
    if (isChangePassword && passwordValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(password) + QStringLiteral(" option is required to update user password."));

    // Stays default-constructed outside cloud mode.
    HostPort controlServerHostPort;
    if (m_isCloudMode) {
        const QString controlServerValue = parser.value(controlServer);
        if (controlServerValue.isEmpty())
            fail(QStringLiteral("The ") + optionDisplayName(controlServer) + QStringLiteral(" option is required."));
        controlServerHostPort = HostPort::fromString(controlServerValue);
        if (controlServerHostPort.isNull())
            fail(QStringLiteral("Invalid ") + optionDisplayName(controlServer) + QStringLiteral(" option. ")
                 + controlServer.valueName() + QStringLiteral(" format is expected."));
    }

    // Fields are written only after every string check has passed; a later number refusal still
    // ends the process.
    m_listenHostPort = listenHostPort;
    m_storageDir = storageDirValue;
    m_createAdmin = isCreateAdmin;
    m_changePassword = isChangePassword;
    m_userName = userNameValue;
    m_password = passwordValue;
    m_controlServerHostPort = controlServerHostPort;
    // Outside cloud mode the idle time-out is no option and keeps its default.
    this->*idleTimeoutNumber.m_target = m_isCloudMode
        ? readNumber(parser.value(idleTimeout), idleTimeoutNumber, idleTimeout)
        : idleTimeoutNumber.m_defaultValue;
    // Example: for index 3 both lists hold input-wait-timeout, so its value goes through its own
    // 0-to-86400 range into m_inputWaitTimeoutSec.
    for (std::size_t i = 0; i < std::size(numberOptions); ++i) {
        const QCommandLineOption& option = numberParserOptions[i];
        this->*numberOptions[i].m_target = readNumber(parser.value(option), numberOptions[i], option);
    }
    m_testDataFillerConfigPath = parser.value(testDataFillerConfig);
    m_webRootDir = parser.value(webRootDir);
    m_logDir = parser.value(logDir);
    // The option wins over the environment variable, and an empty variable counts as unset. Any
    // value given to the option is checked, even an empty one, and refused values end the process.
    if (parser.isSet(pushTokenService)) {
        m_pushTokenServiceUrl = readPushTokenServiceUrl(
            parser.value(pushTokenService), optionDisplayName(pushTokenService) + QStringLiteral(" option"));
    } else if (const QString variable = qEnvironmentVariable(kPushTokenServiceVariable); !variable.isEmpty()) {
        m_pushTokenServiceUrl = readPushTokenServiceUrl(
            variable, QLatin1String(kPushTokenServiceVariable) + QStringLiteral(" environment variable"));
    }
}
