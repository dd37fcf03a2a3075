#pragma once

#include <functional>

namespace system_info_kit_impl {

// Runs a sampling thread's body under the execution monitor.
void runMonitored(const std::function<void()>& body);

} // namespace system_info_kit_impl
