#pragma once

#include "engine_events/UserToRoomRelationEngineEvent.h"

using UserToRoomRelationCreatedEngineEvent = UserToRoomRelationEngineEvent<EngineEvent::Type::UserToRoomRelationCreated>;
