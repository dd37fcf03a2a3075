#include "CommandLineArgs.h"

#include "input_validators/PasswordInputValidator.h"
#include "input_validators/UserNameInputValidator.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdlib>
#include <utility>

namespace {

const QString kCloudSwitch = QStringLiteral("--cloud");

QString optionDisplayName(const QCommandLineOption& option)
{
    return QStringLiteral("'--") + option.names().constFirst() + QStringLiteral("'");
}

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
        if (!text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        text += QStringLiteral("--") + option->names().constFirst() + QLatin1Char(' ') + value;
    }
    return text;
}

// A time-out converts when it is a decimal 32-bit signed integer; empty keeps the default.
void readTimeout(const QString& value, qint32* target, const QCommandLineOption& option)
{
    if (value.isEmpty())
        return;
    bool ok = false;
    const int seconds = value.toInt(&ok, 10);
    if (!ok)
        fail(QStringLiteral("The ") + optionDisplayName(option) + QStringLiteral(" option is invalid."));
    *target = seconds;
}

// A number of at least minimum; empty keeps the default. The refusal says
// what is expected when there is a hint.
void readAtLeast(const QString& value, qint32* target, const QCommandLineOption& option, qint32 minimum,
                 const QString& hint = QString())
{
    qint32 number = *target;
    readTimeout(value, &number, option);
    if (number < minimum)
        fail(QStringLiteral("The ") + optionDisplayName(option) + QStringLiteral(" option is invalid")
             + (hint.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + hint));
    *target = number;
}

// An address of the push token service: https with a host, an optional port,
// and nothing else (the request path is the client's). The tokens it answers
// with are credentials: plain http is refused.
QUrl readPushTokenServiceUrl(const QString& value, const QString& source)
{
    const QUrl url(value, QUrl::StrictMode);
    const bool isAddress = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
    if (!isAddress)
        fail(QStringLiteral("Invalid ") + source + QStringLiteral(". An https://HOST[:PORT] address is expected."));
    return url.adjusted(QUrl::RemovePath);
}

} // namespace

CommandLineArgs::CommandLineArgs(const QCoreApplication&)
{
    parse(QCoreApplication::arguments());
}

CommandLineArgs::CommandLineArgs(const QStringList& arguments)
{
    parse(arguments);
}

void CommandLineArgs::parse(QStringList arguments)
{
    m_isCloudMode = arguments.removeAll(kCloudSwitch) > 0;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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
    const QCommandLineOption idleTimeout(QStringLiteral("idle-timeout-in-sec"),
                                         QStringLiteral("Causes the Talmex Server to quit if not connections for specified seconds."),
                                         QStringLiteral("IDLE_TIMEOUT"));
    const QCommandLineOption webApiSessionTimeout(
        QStringLiteral("web-api-session-timeout"),
        QStringLiteral("Specifies the time, in seconds, between web-api client requests before the server will invalidate the "
                       "user session, at least 1. Default value is 1800."),
        QStringLiteral("T"));
    const QCommandLineOption mobileSessionTimeout(
        QStringLiteral("mobile-session-timeout"),
        QStringLiteral("Specifies the time, in seconds, between mobile client logins before the server will invalidate the user "
                       "session, at least 1. Default value is 604800."),
        QStringLiteral("T"));
    QCommandLineOption testDataFillerConfig(
        QStringLiteral("test-data-filler-config"),
        QStringLiteral("Specifies the path to the configuration file for filling the database with test data."),
        QStringLiteral("TEST_DATA_DIR"));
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
    const QCommandLineOption loginTimeout(
        QStringLiteral("login-timeout"),
        QStringLiteral("Specifies the time, in seconds, within which a desktop or mobile client's connection must log in; "
                       "later it is closed. 0: no limit. Default value is 600."),
        QStringLiteral("T"));
    const QCommandLineOption maxAnonymousConnections(
        QStringLiteral("max-anonymous-connections-per-address"),
        QStringLiteral("Specifies how many desktop or mobile client connections that have not logged in one address "
                       "may hold at once; a further one is closed. 0: no limit. Default value is 64."),
        QStringLiteral("N"));
    const QCommandLineOption peerCloseAnswerTimeout(
        QStringLiteral("close-answer-timeout"),
        QStringLiteral("Specifies the time, in seconds, a client's connection waits for the answers to what the client "
                       "sent before it closed its side; a client still taking them gets the same time again. Default "
                       "value is 30."),
        QStringLiteral("T"));
    const QCommandLineOption maxSharedAttachments(
        QStringLiteral("max-shared-attachments-per-call"),
        QStringLiteral("Specifies how many attachments (rooms times files) one share-files call of the web API may "
                       "make; a call that would make more is refused. Default value is 1000."),
        QStringLiteral("N"));
    const QCommandLineOption maxUnsentOutputPerUser(
        QStringLiteral("max-unsent-output-per-user"),
        QStringLiteral("Specifies how many MiB of answers their clients have not taken the connections of one user "
                       "(desktop, mobile and web together) may hold; beyond it the connection holding the most is "
                       "reset. 0: no limit. Default value is 64."),
        QStringLiteral("MIB"));
    const QCommandLineOption maxUnsentOutputPerAddress(
        QStringLiteral("max-unsent-output-per-address"),
        QStringLiteral("Specifies the same for the connections of one address. 0: no limit. Default value is 128."),
        QStringLiteral("MIB"));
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
    if (m_isCloudMode) {
        parser.addOption(controlServer);
        parser.addOption(idleTimeout);
    }
    parser.addOption(webApiSessionTimeout);
    parser.addOption(mobileSessionTimeout);
    parser.addOption(loginTimeout);
    parser.addOption(maxAnonymousConnections);
    parser.addOption(peerCloseAnswerTimeout);
    parser.addOption(maxSharedAttachments);
    parser.addOption(maxUnsentOutputPerUser);
    parser.addOption(maxUnsentOutputPerAddress);
    parser.addOption(testDataFillerConfig);
    parser.addOption(webRootDir);
    parser.addOption(logDir);
    parser.addOption(pushTokenService);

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

    if (arguments.size() < 2)
        parser.showHelp(1);

    parser.process(arguments);

    const QString listenValue = parser.value(listen);
    if (listenValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(listen) + QStringLiteral(" option is required."));
    const HostPort listenHostPort = HostPort::fromString(listenValue);
    if (listenHostPort.isNull())
        fail(QStringLiteral("Invalid ") + optionDisplayName(listen) + QStringLiteral(" option. ") + listen.valueName()
             + QStringLiteral(" format is expected."));

    const QString storageDirValue = parser.value(storageDir);
    if (storageDirValue.isEmpty())
        fail(QStringLiteral("The ") + optionDisplayName(storageDir) + QStringLiteral(" option is required."));

    const bool isCreateAdmin = parser.isSet(createAdmin);
    const bool isChangePassword = parser.isSet(changePassword);
    const QString userNameValue = parser.value(userName);
    const QString passwordValue = parser.value(password);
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

    HostPort controlServerHostPort;
    qint32 idleTimeoutSec = 0;
    if (m_isCloudMode) {
        const QString controlServerValue = parser.value(controlServer);
        if (controlServerValue.isEmpty())
            fail(QStringLiteral("The ") + optionDisplayName(controlServer) + QStringLiteral(" option is required."));
        controlServerHostPort = HostPort::fromString(controlServerValue);
        if (controlServerHostPort.isNull())
            fail(QStringLiteral("Invalid ") + optionDisplayName(controlServer) + QStringLiteral(" option. ")
                 + controlServer.valueName() + QStringLiteral(" format is expected."));
        readTimeout(parser.value(idleTimeout), &idleTimeoutSec, idleTimeout);
    }
    qint32 webApiSessionTimeoutSec = 1800;
    // 0 or less would end every web or mobile session at once.
    const QString atLeastOneSecond = QStringLiteral("at least 1 second is expected.");
    readAtLeast(parser.value(webApiSessionTimeout), &webApiSessionTimeoutSec, webApiSessionTimeout, 1, atLeastOneSecond);
    qint32 mobileSessionTimeoutSec = 604800;
    readAtLeast(parser.value(mobileSessionTimeout), &mobileSessionTimeoutSec, mobileSessionTimeout, 1, atLeastOneSecond);
    qint32 loginTimeoutSec = m_loginTimeoutSec;
    readAtLeast(parser.value(loginTimeout), &loginTimeoutSec, loginTimeout, 0);
    qint32 maxAnonymousConnectionsPerAddress = m_maxAnonymousConnectionsPerAddress;
    readAtLeast(parser.value(maxAnonymousConnections), &maxAnonymousConnectionsPerAddress, maxAnonymousConnections, 0);
    qint32 peerCloseAnswerTimeoutSec = m_peerCloseAnswerTimeoutSec;
    // Kept within what a timer takes in milliseconds.
    readAtLeast(parser.value(peerCloseAnswerTimeout), &peerCloseAnswerTimeoutSec, peerCloseAnswerTimeout, 1,
                atLeastOneSecond);
    if (peerCloseAnswerTimeoutSec > 86400)
        fail(QStringLiteral("The ") + optionDisplayName(peerCloseAnswerTimeout)
             + QStringLiteral(" option is invalid: at most 86400 seconds are expected."));
    qint32 maxSharedAttachmentsPerCall = m_maxSharedAttachmentsPerCall;
    readAtLeast(parser.value(maxSharedAttachments), &maxSharedAttachmentsPerCall, maxSharedAttachments, 1);
    qint32 maxUnsentOutputPerUserMiB = m_maxUnsentOutputPerUserMiB;
    readAtLeast(parser.value(maxUnsentOutputPerUser), &maxUnsentOutputPerUserMiB, maxUnsentOutputPerUser, 0);
    qint32 maxUnsentOutputPerAddressMiB = m_maxUnsentOutputPerAddressMiB;
    readAtLeast(parser.value(maxUnsentOutputPerAddress), &maxUnsentOutputPerAddressMiB, maxUnsentOutputPerAddress, 0);

    m_listenHostPort = listenHostPort;
    m_storageDir = storageDirValue;
    m_createAdmin = isCreateAdmin;
    m_changePassword = isChangePassword;
    m_userName = userNameValue;
    m_password = passwordValue;
    m_controlServerHostPort = controlServerHostPort;
    m_idleTimeoutSec = idleTimeoutSec;
    m_webApiSessionTimeoutSec = webApiSessionTimeoutSec;
    m_mobileSessionTimeoutSec = mobileSessionTimeoutSec;
    m_loginTimeoutSec = loginTimeoutSec;
    m_maxAnonymousConnectionsPerAddress = maxAnonymousConnectionsPerAddress;
    m_peerCloseAnswerTimeoutSec = peerCloseAnswerTimeoutSec;
    m_maxSharedAttachmentsPerCall = maxSharedAttachmentsPerCall;
    m_maxUnsentOutputPerUserMiB = maxUnsentOutputPerUserMiB;
    m_maxUnsentOutputPerAddressMiB = maxUnsentOutputPerAddressMiB;
    m_testDataFillerConfigPath = parser.value(testDataFillerConfig);
    m_webRootDir = parser.value(webRootDir);
    m_logDir = parser.value(logDir);
    if (parser.isSet(pushTokenService)) {
        m_pushTokenServiceUrl = readPushTokenServiceUrl(
            parser.value(pushTokenService), optionDisplayName(pushTokenService) + QStringLiteral(" option"));
    } else if (const QString variable = qEnvironmentVariable(kPushTokenServiceVariable); !variable.isEmpty()) {
        m_pushTokenServiceUrl = readPushTokenServiceUrl(
            variable, QLatin1String(kPushTokenServiceVariable) + QStringLiteral(" environment variable"));
    }
}
