#include "engine/Engine.h"

#include "engine_events/EngineEvent.h"

#include <memory>
#include <utility>

Engine::Engine(QObject* parent) : QObject(parent) {}

void Engine::runAfterCommit(QObject* context, std::function<void()> action)
{
    if (!hasUncommittedWrites()) {
        action();
        return;
    }
    // Whichever outcome comes first runs the action and drops both links.
    auto links = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto onCommitEnded = [links, action = std::move(action)] {
        QObject::disconnect(links->first);
        QObject::disconnect(links->second);
        action();
    };
    links->first = connect(this, &Engine::transactionCommitted, context, onCommitEnded);
    links->second = connect(this, &Engine::transactionCommitFailed, context, onCommitEnded);
}
