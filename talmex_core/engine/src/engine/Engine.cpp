#include "engine/Engine.h"

#include "engine_events/EngineEvent.h"

Engine::Engine(QObject* parent) : QObject(parent) {}
