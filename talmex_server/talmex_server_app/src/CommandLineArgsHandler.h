#pragma once

#include "CommandLineArgs.h"

class Engine;

// Runs the one-shot administrator commands of the command line against the
// engine during start-up: create an administrator, or set a new password.
// A refused command is logged at critical level and ends the start.
class CommandLineArgsHandler {
public:
    explicit CommandLineArgsHandler(const CommandLineArgs& args);

    // False when a command was refused (logged): the server must not start.
    bool executeCommands(Engine* engine);
    bool executeCreateAdminCommand(Engine* engine) const;
    bool executeUpdateUserPasswordCommand(Engine* engine) const;

private:
    // Logs the refusal at critical level; false.
    static bool refuse(const QString& text);
    // Logs done once the command's writes are committed, or notDone (at
    // critical level, ending the server) when their commit fails.
    static void reportWhenCommitted(Engine* engine, const QString& done, const QString& notDone);

    CommandLineArgs m_args;
};
