#pragma once

#include <QString>

#include <functional>

class TalmexServer;

namespace initial_data_filler {

// The last step of start-up: gives a database without users its first
// content, the default accounts and welcome room when configFilePath is
// empty, otherwise generated test data as the configuration file asks (run
// on the event loop, ending with "*** DONE ***"). Writes nothing when a user
// exists. False, logged, when the configuration is missing, unreadable or not
// JSON: start-up must then end with exit code 1. isQuitRequested, when given,
// tells the walks of the material folders (which run before the event loop
// gets a turn) that a quit was asked for: they stop there.
bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, TalmexServer* server,
                         std::function<bool()> isQuitRequested = {});

} // namespace initial_data_filler
