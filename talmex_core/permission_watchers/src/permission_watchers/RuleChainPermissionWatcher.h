#pragma once

#include "permission_watchers/PermissionWatcher.h"

#include <functional>
#include <tuple>
#include <utility>

class PermissionRuleChain;

// Runs rules on a fresh rule chain of the watcher and returns its answer.
Permission runPermissionRules(const PermissionWatcher& watcher,
                              const std::function<Permission(PermissionRuleChain&)>& rules);

// The shape every concrete watcher shares: it is constructed from its
// operation's parameters, then the requester, the engine and the parent;
// keeps the parameters unchanged; and answers with its rule chain, the static
// Self::rules(PermissionRuleChain&, parameters...). The first computation runs
// here, in the class that implements determinePermission, so it already
// reaches the concrete rules.
template <typename Self, typename... Params>
class RuleChainPermissionWatcher : public PermissionWatcher {
public:
    RuleChainPermissionWatcher(Params... params, qint64 requesterUserId, Engine* engine, QObject* parent = nullptr)
        : PermissionWatcher(requesterUserId, engine, parent), m_parameters(std::move(params)...)
    {
        updatePermission();
    }

    PermissionWatcher* clone(QObject* parent) const override
    {
        return std::apply(
            [&](const Params&... params) -> PermissionWatcher* {
                return new Self(params..., m_requesterUserId, m_engine, parent);
            },
            m_parameters);
    }

    Permission determinePermission() const override
    {
        return runPermissionRules(*this, [this](PermissionRuleChain& chain) {
            return std::apply([&](const Params&... params) { return Self::rules(chain, params...); },
                              m_parameters);
        });
    }

protected:
    template <std::size_t kIndex>
    const auto& parameter() const
    {
        return std::get<kIndex>(m_parameters);
    }

private:
    const std::tuple<Params...> m_parameters;
};
