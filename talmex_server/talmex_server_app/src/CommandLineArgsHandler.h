#pragma once

#include "CommandLineArgs.h"

class Engine;

// Runs the one-shot administrator commands of the command line against the
// engine during start-up: create an administrator, or set a new password.
// Neither stops the server from starting, whatever its outcome.
class CommandLineArgsHandler {
public:
    explicit CommandLineArgsHandler(const CommandLineArgs& args);

    void executeCommands(Engine* engine);
    bool executeCreateAdminCommand(Engine* engine) const;
    bool executeUpdateUserPasswordCommand(Engine* engine) const;

private:
    CommandLineArgs m_args;
};
