/*
 * Public entry point. It forwards to the implementation with the server as the host and as the
 * source of the engine, and passes nullptr where the tests ask for the filler object back.
 */
#include "initial_data_filler/InitialDataFiller.h"

#include "TalmexServer.h"
#include "impl/InitialTestDataFiller.h"

namespace initial_data_filler {

bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, TalmexServer* server,
                         std::function<bool()> isQuitRequested)
{
    return initial_data_filler_impl::fillDatabaseIfEmpty(configFilePath, isCloud, server, server->engine(), nullptr,
                                                         std::move(isQuitRequested));
}

} // namespace initial_data_filler
