#pragma once

#include "engine_events/UserToRoomRelationEngineEvent.h"

using UserToRoomRelationUpdatedEngineEvent = UserToRoomRelationEngineEvent<EngineEvent::Type::UserToRoomRelationUpdated>;
