#pragma once

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "handlers/HandlerScope.h"

#include <memory>

// The answers of the requests that store one server property whole (a basic
// permission layer, an option record) or read it back: the engine's setter
// announces only a change of the stored value, its getter gives the
// property's default when none is stored.
namespace network_message_processor_impl {

template <typename ResponseT, typename RequestT, typename Value>
std::unique_ptr<ResponseT> storeServerProperty(const HandlerScope& scope, const RequestT& request,
                                               void (ServerPropertyEngine::*setter)(const Value&), const Value& value)
{
    (scope.engine->serverPropertyEngine()->*setter)(value);
    return std::make_unique<ResponseT>(request.requestId());
}

template <typename ResponseT, typename RequestT, typename... Before, typename Value>
std::unique_ptr<ResponseT> storedServerProperty(const HandlerScope& scope, const RequestT& request,
                                                Value (ServerPropertyEngine::*getter)(), const Before&... before)
{
    return std::make_unique<ResponseT>(request.requestId(), before...,
                                       (scope.engine->serverPropertyEngine()->*getter)());
}

} // namespace network_message_processor_impl
