#include "CommandLineArgsHandler.h"

#include "TalmexServerApp.h"
#include "validators/TalmexUserNameInputValidator.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "input_validators/PasswordInputValidator.h"
#include "user/User.h"
#include "user/UserProperties.h"
#include "user/UserStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

CommandLineArgsHandler::CommandLineArgsHandler(const CommandLineArgs& args) : m_args(args) { }

// A refused command is the last word of the start: the administrator who
// asked for it must not take a running server for its success.
bool CommandLineArgsHandler::refuse(const QString& text)
{
    const QString sentence = text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
    qCritical().noquote() << sentence + QStringLiteral(" The server does not start (exit code 1).");
    return false;
}

// The command's change is said done only once its commit (at the first pass
// of the event loop, before any later step of the start ends it) stored it;
// a commit that fails is said, and ends the server as a refusal does.
void CommandLineArgsHandler::reportWhenCommitted(Engine* engine, const QString& done, const QString& notDone)
{
    engine->runAfterCommitOutcome(QCoreApplication::instance(), [done, notDone](bool isCommitted) {
        if (isCommitted) {
            qInfo().noquote() << done;
            return;
        }
        qCritical().noquote() << notDone + QStringLiteral(". The server stops (exit code 1).");
        scheduleExit(1);
    });
}

bool CommandLineArgsHandler::executeCommands(Engine* engine)
{
    if (m_args.createAdmin() && !executeCreateAdminCommand(engine))
        return false;
    if (m_args.changePassword() && !executeUpdateUserPasswordCommand(engine))
        return false;
    return true;
}

bool CommandLineArgsHandler::executeCreateAdminCommand(Engine* engine) const
{
    const QString failure = QStringLiteral("Failed to create user with admin rights. ");
    const TalmexUserNameInputValidator userNameValidator(engine, nullptr);
    const InputValidationResult userNameResult = userNameValidator.validate(m_args.userName());
    // "Printable" leaves the blank out, which a reader may not guess.
    if (!userNameResult.isValid() && m_args.userName().contains(QLatin1Char(' ')))
        return refuse(failure + userNameResult.message() + QStringLiteral(": a user name holds no spaces"));
    if (!userNameResult.isValid())
        return refuse(failure + userNameResult.message());
    const PasswordInputValidator passwordValidator(1, nullptr);
    const InputValidationResult passwordResult = passwordValidator.validate(m_args.password());
    if (!passwordResult.isValid())
        return refuse(failure + passwordResult.message());

    UserProperties properties;
    properties.m_nickname = QStringLiteral("Administrator ") + m_args.userName();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 userId = engine->userEngine()->nextUserId();
    const User admin(userId, m_args.userName(), User::hashPassword(m_args.password()), UserStatus::Active, true,
                     properties, now, now);
    engine->userEngine()->createUser(admin);

    // Say it was created only once the engine really has it.
    const User stored = engine->userEngine()->getUserByUserName(m_args.userName());
    if (stored.isNull() || stored.userId() != userId)
        return refuse(QStringLiteral("Admin account was not created. Username: ") + m_args.userName());
    reportWhenCommitted(engine, QStringLiteral("Admin account created. Username: ") + m_args.userName(),
                        QStringLiteral("Admin account was not stored. Username: ") + m_args.userName());
    return true;
}

bool CommandLineArgsHandler::executeUpdateUserPasswordCommand(Engine* engine) const
{
    const PasswordInputValidator passwordValidator(1, nullptr);
    const InputValidationResult passwordResult = passwordValidator.validate(m_args.password());
    if (!passwordResult.isValid())
        return refuse(QStringLiteral("Failed to update user password. ") + passwordResult.message());
    const User stored = engine->userEngine()->getUserByUserName(m_args.userName());
    if (stored.isNull())
        return refuse(QStringLiteral("User with username: ") + m_args.userName() + QStringLiteral(" not found."));
    const User updated(stored.userId(), stored.userName(), User::hashPassword(m_args.password()), stored.status(),
                       stored.isAdmin(), stored.properties(), stored.createdUtcMillis(),
                       QDateTime::currentMSecsSinceEpoch());
    engine->userEngine()->updateUser(updated);
    reportWhenCommitted(engine, QStringLiteral("Successfully updated password of user: ") + m_args.userName(),
                        QStringLiteral("The password of user ") + m_args.userName()
                            + QStringLiteral(" was not stored; the old one still holds"));
    // The command sets the password only: an account that must change its
    // password keeps that duty, and the web API refuses it until then.
    if (stored.properties().m_isUserForcedToChangeItsPassword) {
        qWarning().noquote() << QStringLiteral("The user ") + m_args.userName()
                + QStringLiteral(" must still change the password at the next log-in, from a desktop or mobile client; "
                                 "until then the web API refuses the account. An administrator made with "
                                 "--create-admin has no such duty.");
    }
    return true;
}
