/*
 * Stores layers in insertion order and merges them by folding each right separately through
 * PermissionStateFold.
 */
#include "permissions/RoomPermissionsLayers.h"

#include "permissions/PermissionStateFold.h"

void RoomPermissionsLayers::addLayer(const RoomPermissions& layer, bool isRestrictingLayer)
{
    m_layers.append({layer, isRestrictingLayer});
}

RoomPermissions RoomPermissionsLayers::merged() const
{
    RoomPermissions result;
    for (auto field : RoomPermissions::fieldsInKeyOrder()) {
        // A fresh fold is made for every right, because a fold keeps its own layer list.
        PermissionStateFold fold;
        for (const Layer& layer : m_layers)
            fold.add(layer.permissions.*field, layer.isRestricting);
        result.*field = fold.resolve();
    }
    return result;
}
