/*
 * Declares one final handler class for each request that reads or sets a permission layer, each an
 * empty subclass of AnsweringRequestHandler over its request type. The answer() overloads for
 * these request types are declared in PermissionSettingRequests.h. Inheriting constructors leave
 * each class with no state or logic of its own.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/permissions/PermissionSettingRequests.h"

// The handlers of the requests that read and set the permission layers.
namespace network_message_processor_impl {

class SetPersonalRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<SetPersonalRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetPersonalGlobalPermissionsRequestHandler final
    : public AnsweringRequestHandler<SetPersonalGlobalPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetSpecificRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<SetSpecificRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Each basic layer has a setter and a reader, declared side by side from here on. The personal and
// specific layers above have setters only.
class SetBasicGlobalPermissionsRequestHandler final : public AnsweringRequestHandler<SetBasicGlobalPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class BasicGlobalPermissionsRequestHandler final : public AnsweringRequestHandler<BasicGlobalPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetBasicPublicRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<SetBasicPublicRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class BasicPublicRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<BasicPublicRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetBasicPrivateRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<SetBasicPrivateRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class BasicPrivateRoomPermissionsRequestHandler final
    : public AnsweringRequestHandler<BasicPrivateRoomPermissionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
