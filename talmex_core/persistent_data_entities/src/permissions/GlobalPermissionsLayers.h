#pragma once

#include "permissions/GlobalPermissions.h"

#include <QList>

// Global rights stacked from the most general layer to the most specific.
class GlobalPermissionsLayers {
public:
    void addLayer(const GlobalPermissions& layer);
    // Each right folded separately over the layers.
    GlobalPermissions merged() const;

private:
    QList<GlobalPermissions> m_layers;
};
