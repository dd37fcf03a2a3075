/*
 * Implements Engine's commit-deferral helpers: an action runs at once when no writes wait for a
 * commit, otherwise it waits on the two commit signals and runs on whichever fires first.
 */
#include "engine/Engine.h"

#include "engine_events/EngineEvent.h"

#include <memory>
#include <utility>

Engine::Engine(QObject* parent) : QObject(parent) {}

void Engine::runAfterCommit(QObject* context, std::function<void()> action)
{
    runAfterCommitOutcome(context, [action = std::move(action)](bool) { action(); });
}

void Engine::runAfterCommitOutcome(QObject* context, std::function<void(bool isCommitted)> action)
{
    // With nothing waiting, the outcome counts as committed and the action runs synchronously
    // inside the caller.
    if (!hasUncommittedWrites()) {
        action(true);
        return;
    }
    // Whichever outcome comes first runs the action and drops both links.
    auto links = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(action));
    const auto onCommitEnded = [links, shared](bool isCommitted) {
        // Dropping both links before the call keeps the action to a single run, whatever fires
        // later.
        QObject::disconnect(links->first);
        QObject::disconnect(links->second);
        (*shared)(isCommitted);
    };
    // The context as receiver puts the call in its thread and ends the connection if it is
    // destroyed.
    links->first = connect(this, &Engine::transactionCommitted, context, [onCommitEnded] { onCommitEnded(true); });
    links->second = connect(this, &Engine::transactionCommitFailed, context, [onCommitEnded] { onCommitEnded(false); });
}
