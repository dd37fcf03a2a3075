#include "initial_data_filler/InitialDataFiller.h"

#include "TalmexServer.h"
#include "impl/InitialTestDataFiller.h"

namespace initial_data_filler {

bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, TalmexServer* server)
{
    return initial_data_filler_impl::fillDatabaseIfEmpty(configFilePath, isCloud, server, server->engine());
}

} // namespace initial_data_filler
