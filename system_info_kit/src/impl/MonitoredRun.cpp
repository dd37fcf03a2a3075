/*
 * Calls the body once, directly, on the calling thread.
 */
#include "MonitoredRun.h"

namespace system_info_kit_impl {

void runMonitored(const std::function<void()>& body)
{
    body();
}

} // namespace system_info_kit_impl
