#pragma once

#include "permissions/RoomPermissions.h"

#include <QList>

// Room rights stacked from the most general layer to the most specific; a
// restricting layer can take rights away but not give them.
class RoomPermissionsLayers {
public:
    void addLayer(const RoomPermissions& layer, bool isRestrictingLayer);
    // Each right folded separately over the layers.
    RoomPermissions merged() const;

private:
    struct Layer {
        RoomPermissions permissions;
        bool isRestricting;
    };
    QList<Layer> m_layers;
};
