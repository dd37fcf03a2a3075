#pragma once

#include <QString>

class TalmexServer;

namespace initial_data_filler {

// The last step of start-up: gives a database without users its first
// content, the default accounts and welcome room when configFilePath is
// empty, otherwise generated test data as the configuration file asks (run
// on the event loop, ending with "*** DONE ***"). Writes nothing when a user
// exists. False, logged, when the configuration is missing, unreadable or not
// JSON: start-up must then end with exit code 1.
bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, TalmexServer* server);

} // namespace initial_data_filler
