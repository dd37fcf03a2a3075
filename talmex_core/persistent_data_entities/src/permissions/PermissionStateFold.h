#pragma once

#include "permissions/PermissionState.h"

#include <QList>

// The fold of one right over layers added from the most general to the most
// specific: a later layer decides unless it says Inherited. A restricting
// layer may deny a right or leave it to the layers below, never grant it, and
// the layer right above a restricting one may not grant what the layers below
// the restricting one deny.
class PermissionStateFold {
public:
    void add(PermissionState state, bool isRestrictingLayer);
    // The states that the most recently added layer may hold (empty without layers).
    QList<PermissionState> allowedValues() const;
    PermissionState resolve() const;

private:
    struct Layer {
        PermissionState state;
        bool isRestricting;
    };
    QList<Layer> m_layers;
};
