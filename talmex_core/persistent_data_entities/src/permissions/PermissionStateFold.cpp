/*
 * Folds one right over layers kept in insertion order. add() records each layer and, from the
 * second layer on, replaces a state that allowedValues() forbids with Inherited. resolve() then
 * lets each non-Inherited layer override the ones before it.
 */
#include "permissions/PermissionStateFold.h"

void PermissionStateFold::add(PermissionState state, bool isRestrictingLayer)
{
    m_layers.append({state, isRestrictingLayer});
    if (m_layers.size() == 1)
        return;
    // allowedValues() already sees the new layer as last. Example: Denied on a restricting first
    // layer, then Granted on a plain layer, turns that Granted into Inherited.
    if (!allowedValues().contains(state))
        m_layers.last().state = PermissionState::Inherited;
}

QList<PermissionState> PermissionStateFold::allowedValues() const
{
    const qsizetype count = m_layers.size();
    if (count == 0)
        return {};

    bool grantForbidden = m_layers.at(count - 1).isRestricting;
    if (!grantForbidden && count >= 2 && m_layers.at(count - 2).isRestricting) {
        // What the layers below the restricting one say; when the restricting
        // layer is the first one, its own state.
        const qsizetype restrictingIndex = count - 2;
        PermissionState below = m_layers.at(0).state;
        for (qsizetype i = 1; i < restrictingIndex; ++i)
            below = below.overriddenBy(m_layers.at(i).state);
        grantForbidden = below == PermissionState::Denied;
    }

    if (grantForbidden)
        return {PermissionState::Denied, PermissionState::Inherited};
    return {PermissionState::Denied, PermissionState::Granted, PermissionState::Inherited};
}

PermissionState PermissionStateFold::resolve() const
{
    PermissionState result = PermissionState::Inherited;
    for (const Layer& layer : m_layers)
        result = result.overriddenBy(layer.state);
    return result;
}
